// The plug-in page bases as the test props plug-ins fill them: the filter
// widgets' validators filter a folder model over a real folder and filter
// again after changed(); the find pages are made with their parent, titled,
// and test entries by their criteria.

#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "models/entrymatchvalidator.h"
#include "actions/filterpluginwidget.h"
#include "dialogs/findpluginwidget.h"
#include "models/model.h"
#include "models/propsplugin.h"
#include "rawfile.h"
#include "vfs.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;

namespace {

// The tests compare whole lists in this order, and the letters decide what matches: "an" is only
// in banana, "rr" only in cherry, "e" in apple and cherry, "a" in apple and banana.
const QStringList fileNames{QStringLiteral("apple.txt"), QStringLiteral("banana.txt"),
                            QStringLiteral("cherry.txt")};

// Reads the display text of the top-level rows from row 0 down, so comparing its result checks the
// model's order as well as its contents.
QStringList names(const Model& model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list << model.index(row, 0).data().toString();
    return list;
}

// Finds the line edit by object name at any depth below the widget. The result is null when there
// is none, and the callers use it unchecked.
QLineEdit* editOf(QWidget* widget)
{
    return widget->findChild<QLineEdit*>(QStringLiteral("edit"));
}

} // namespace

class TestPluginWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void filterWidgetsFilterModel_data();
    void filterWidgetsFilterModel();
    void findPages();

private:
    QTemporaryDir m_dir;
};

void TestPluginWidgets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const QString& name : fileNames)
        QVERIFY(Marlin::Test::writeRaw(QFile::encodeName(m_dir.filePath(name)), "x"));
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_DIALOG_PLUGIN_DIR)));
    // The tests take index 0 for alpha and index 1 for beta, so they need exactly these two
    // plug-ins.
    QCOMPARE(CorePluginsManager::ptr()->propsPlugins().size(), 2);
    // The VFS object's bus connection completes its set-up in the event loop.
    QVERIFY(VFS::ptr());
    QCoreApplication::processEvents();
}

void TestPluginWidgets::filterWidgetsFilterModel_data()
{
    // Texts of the alpha and beta widgets, one step after another, and the
    // names listed after each.
    QTest::addColumn<QStringList>("alpha");
    QTest::addColumn<QStringList>("beta");
    QTest::addColumn<QList<QStringList>>("listed");
    QTest::newRow("one widget") << QStringList{"an", "e"} << QStringList{"", ""}
                                << QList<QStringList>{{"banana.txt"}, {"apple.txt", "cherry.txt"}};
    // Step one leaves apple and cherry by "e"; step two keeps alpha and adds beta's "apple", which
    // leaves the one name both accept; step three clears both texts and lists everything again.
    QTest::newRow("both must accept")
        << QStringList{"e", "e", ""} << QStringList{"", "apple", ""}
        << QList<QStringList>{{"apple.txt", "cherry.txt"}, {"apple.txt"}, fileNames};
    // The inner braces make one step with an empty result; with an empty outer list the loop would
    // run no step.
    QTest::newRow("nothing matches") << QStringList{"zz"} << QStringList{""}
                                     << QList<QStringList>{{}};
}

void TestPluginWidgets::filterWidgetsFilterModel()
{
    QFETCH(QStringList, alpha);
    QFETCH(QStringList, beta);
    QFETCH(QList<QStringList>, listed);

    // As the filter bar asks for them: without parent, in the plug-ins' order.
    std::vector<std::unique_ptr<FilterPluginWidget>> widgets;
    // Widgets made without a parent have no QObject owner, so the unique pointers delete them at
    // the end of the test.
    for (PropsPlugin* plugin : CorePluginsManager::ptr()->propsPlugins()) {
        for (FilterPluginWidget* widget : plugin->createFilterWidgets(nullptr))
            widgets.emplace_back(widget);
    }
    QCOMPARE(widgets.size(), size_t(2));
    QVERIFY(!widgets[0]->parentWidget());
    QCOMPARE(widgets[0]->objectName(), QStringLiteral("filter-alpha"));
    QVERIFY(widgets[0]->inherits("Marlin::FilterPluginWidget"));

    Model model(Model::ListViewMode, ModelFilter::AllEntries);
    QSignalSpy listedSpy(&model, &Model::dirListed);
    model.rebuild(VFS::ptr()->entry(m_dir.path()));
    // wait() counts only signals that arrive while it waits, so the listing has to be reported
    // from the event loop and not from within rebuild().
    QVERIFY(listedSpy.wait(20000));
    QCOMPARE(names(model), fileNames);

    for (int step = 0; step < listed.size(); ++step) {
        // Fresh spies for each step count only what this step's texts cause. QLineEdit reports no
        // change when it is given the text it already has, so a step may signal through one widget
        // alone.
        QSignalSpy changedAlpha(widgets[0].get(), &FilterPluginWidget::changed);
        QSignalSpy changedBeta(widgets[1].get(), &FilterPluginWidget::changed);
        editOf(widgets[0].get())->setText(alpha.at(step));
        editOf(widgets[1].get())->setText(beta.at(step));
        if (changedAlpha.isEmpty() && changedBeta.isEmpty())
            continue;
        // The bar's answer to changed(): new validators, in the widgets' order.
        QList<EntryMatchValidator*> validators;
        for (const auto& widget : widgets)
            validators << widget->matchValidator();
        model.filter()->setValidators(validators);
        listedSpy.clear();
        model.flushFilter();
        QVERIFY(listedSpy.wait(20000));
        QCOMPARE(names(model), listed.at(step));
    }
}

void TestPluginWidgets::findPages()
{
    // The dialog is the pages' parent and deletes them, so the list holds plain pointers.
    QWidget dialog;
    QList<FindPluginWidget*> pages;
    for (PropsPlugin* plugin : CorePluginsManager::ptr()->propsPlugins()) {
        QVERIFY(plugin->hasFindWidget());
        pages << plugin->createFindWidgets(&dialog);
    }
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages.at(0)->windowTitle(), QStringLiteral("alpha criteria"));
    QCOMPARE(pages.at(1)->windowTitle(), QStringLiteral("beta criteria"));
    EntryList entries;
    for (const QString& name : fileNames)
        entries.append(VFS::ptr()->entry(m_dir.filePath(name)));

    for (FindPluginWidget* page : pages) {
        QCOMPARE(page->parentWidget(), &dialog);
        QVERIFY(page->inherits("Marlin::FindPluginWidget"));
        QSignalSpy changed(page, &FindPluginWidget::changed);
        editOf(page)->setText(QStringLiteral("rr"));
        QCOMPARE(changed.count(), 1);
        // Each call gives a new validator for the present criteria.
        std::unique_ptr<EntryMatchValidator> first(page->matchValidator());
        editOf(page)->setText(QStringLiteral("a"));
        std::unique_ptr<EntryMatchValidator> second(page->matchValidator());
        // The first validator was taken while the text was "rr" and is used after it became "a".
        // It must still match only cherry.txt; a validator that read the edit late would give
        // apple and banana for both.
        QVERIFY(first.get() != second.get());
        QStringList firstMatches;
        QStringList secondMatches;
        for (const Entry& entry : entries) {
            if (first->matchEntry(entry))
                firstMatches << entry.fileName();
            if (second->matchEntry(entry))
                secondMatches << entry.fileName();
        }
        QCOMPARE(firstMatches, QStringList{"cherry.txt"});
        QCOMPARE(secondMatches, (QStringList{"apple.txt", "banana.txt"}));
    }
}

QTEST_MAIN(TestPluginWidgets)
#include "tst_pluginwidgets.moc"
