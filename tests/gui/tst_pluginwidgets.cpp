// The plug-in page bases as the test props plug-ins fill them: the find
// pages are made with their parent, titled, and test entries by their
// criteria.

#include "corepluginsmanager_p.h"
#include "entry.h"
#include "entrymatchvalidator.h"
#include "filterpluginwidget.h"
#include "findpluginwidget.h"
#include "propsplugin.h"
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

// The search texts below split these names: "rr" occurs in cherry.txt alone, "a" in apple.txt and
// banana.txt but not in cherry.txt.
const QStringList fileNames{QStringLiteral("apple.txt"), QStringLiteral("banana.txt"),
                            QStringLiteral("cherry.txt")};

// Searches the widget's children at all depths for the line edit named "edit". A page needs such a
// child, as findChild returns null without one.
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
    void findPages();

private:
    QTemporaryDir m_dir;
};

void TestPluginWidgets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const QString& name : fileNames)
        QVERIFY(Marlin::Test::writeRaw(QFile::encodeName(m_dir.filePath(name)), "x"));
    // The plug-ins must be installed before findPages() asks the manager for them; the two
    // expected here are the alpha and beta ones whose titles it compares.
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_DIALOG_PLUGIN_DIR)));
    QCOMPARE(CorePluginsManager::ptr()->propsPlugins().size(), 2);
    // The VFS object's bus connection completes its set-up in the event loop.
    QVERIFY(VFS::ptr());
    QCoreApplication::processEvents();
}

void TestPluginWidgets::findPages()
{
    QWidget dialog;
    QList<FindPluginWidget*> pages;
    for (PropsPlugin* plugin : CorePluginsManager::ptr()->propsPlugins()) {
        QVERIFY(plugin->hasFindWidget());
        // The dialog is the parent of the pages and deletes them when the function ends, so
        // nothing here does.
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
        // Listens before the text is set; one setText must give exactly one signal.
        QSignalSpy changed(page, &FindPluginWidget::changed);
        editOf(page)->setText(QStringLiteral("rr"));
        QCOMPARE(changed.count(), 1);
        // Each call gives a new validator for the present criteria.
        std::unique_ptr<EntryMatchValidator> first(page->matchValidator());
        editOf(page)->setText(QStringLiteral("a"));
        // The first validator is still in use while the criteria change: it must go on matching
        // "rr" although the edit now holds "a".
        std::unique_ptr<EntryMatchValidator> second(page->matchValidator());
        // Both objects are alive here, so different addresses mean different objects.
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
