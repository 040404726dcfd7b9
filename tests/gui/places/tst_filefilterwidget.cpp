// The name-filter bar: the filter it writes for each typed line, applied to
// a real folder with odd names, the signals of its controls and of the props
// plug-ins' filter widgets, and its show event. Built a second time with no
// props plug-ins (NO_PLUGINS).

#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "places/filefilterwidget.h"
#include "actions/filterpluginwidget.h"
#include "models/model.h"
#include "models/modelfilter.h"
#include "rawfile.h"
#include "vfs.h"

#include <private/qcoreapplication_p.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QShowEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace Marlin;

namespace {

using Names = QList<QByteArray>;

// Names of the test folder as bytes; "reports" is the one folder.
const QByteArray longReport = QByteArray(249, 'n') + "report";
const Names fileNames{"report.txt", "Old_Report", "REPORT", "notes.md", "caf\xe9 report \xff",
                      " two  blanks ", "line\nreport", "100% report", "-report", longReport,
                      "a[b", "a]b"};
const QByteArray folderName = "reports";

Names sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

QLineEdit* editOf(QWidget* widget)
{
    return widget->findChild<QLineEdit*>(QStringLiteral("edit"));
}

// An active window with the bar above another line.
struct BarWindow
{
    BarWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(bar);
        layout->addWidget(other);
    }
    bool show()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        return QTest::qWaitFor([this] { return window.isActiveWindow(); });
    }

    QWidget window;
    FileFilterWidget* bar = new FileFilterWidget(&window);
    QLineEdit* other = new QLineEdit(&window);
};

} // namespace

class TestFileFilterWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void setupFilter_data();
    void setupFilter();
    void appliedToFolder_data();
    void appliedToFolder();
    void emptyFilter();
    void signals();
    void showEvents();
    void rows();

private:
    QTemporaryDir m_dir;
};

void TestFileFilterWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QByteArray root = QFile::encodeName(m_dir.path()) + '/';
    for (const QByteArray& name : fileNames)
        QVERIFY(Marlin::Test::writeRaw(root + name, "x"));
    QVERIFY(QDir().mkdir(QFile::decodeName(root + folderName)));
#ifdef NO_PLUGINS
    QVERIFY(CorePluginsManagerPrivate::installForFolder(m_dir.path()));
    QVERIFY(CorePluginsManager::ptr()->propsPlugins().isEmpty());
#else
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_DIALOG_PLUGIN_DIR)));
    QCOMPARE(CorePluginsManager::ptr()->propsPlugins().size(), 2);
#endif
    // The VFS object's bus connection completes its set-up in the event loop.
    QVERIFY(VFS::ptr());
    QCoreApplication::processEvents();
}

void TestFileFilterWidget::setupFilter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("filesOnly");
    QTest::addColumn<QStringList>("nameFilters");

    QTest::newRow("empty") << "" << true << QStringList{"*"};
    QTest::newRow("blanks only") << "   " << true << QStringList{"*"};
    QTest::newRow("one word") << "report" << true << QStringList{"*report*"};
    QTest::newRow("one word among blanks") << "  report " << true << QStringList{"*report*"};
    QTest::newRow("wildcard") << "*.txt" << true << QStringList{"*.txt"};
    QTest::newRow("question mark") << "REPOR?" << true << QStringList{"REPOR?"};
    QTest::newRow("open bracket") << "a[b" << true << QStringList{"a[b"};
    QTest::newRow("closing bracket") << "a]b" << true << QStringList{"a]b"};
    QTest::newRow("two words") << "foo bar" << true << QStringList{"foo", "bar"};
    QTest::newRow("files and folders") << "report" << false << QStringList{"*report*"};
}

void TestFileFilterWidget::setupFilter()
{
    QFETCH(QString, text);
    QFETCH(bool, filesOnly);
    QFETCH(QStringList, nameFilters);

    FileFilterWidget bar;
    bar.lineEdit()->setText(text);
    bar.filesOnlyBox()->setChecked(filesOnly);
    ModelFilter filter;
    filter.setNameFilters({QStringLiteral("old")});
    filter.setNameFiltersForFilesOnly(!filesOnly);
    // Twice: every call gives the filter new validators and the filter
    // deletes the ones it had (the sanitizer build finds a leak).
    bar.setupFilter(&filter);
    bar.setupFilter(&filter);
    QCOMPARE(filter.nameFilters(), nameFilters);
    QCOMPARE(filter.nameFiltersForFilesOnly(), filesOnly);
    QVERIFY(filter.flushChanges());
    // The line is not trimmed.
    QCOMPARE(bar.lineEdit()->text(), text);
}

void TestFileFilterWidget::appliedToFolder_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("filesOnly");
    QTest::addColumn<QString>("pluginText");
    QTest::addColumn<Names>("listed");

    const Names reports{"report.txt", "Old_Report", "REPORT", "caf\xe9 report \xff",
                        "line\nreport", "100% report", "-report", longReport};
    QTest::newRow("nothing") << "" << true << "" << fileNames + Names{folderName};
    QTest::newRow("blanks") << "   " << true << "" << fileNames + Names{folderName};
    QTest::newRow("word") << "report" << true << "" << reports + Names{folderName};
    QTest::newRow("word, folders too") << "report" << false << "" << reports + Names{folderName};
    QTest::newRow("word, folders too, no match") << "notes" << false << "" << Names{"notes.md"};
    QTest::newRow("wildcard") << "*.txt" << true << "" << Names{"report.txt", folderName};
    QTest::newRow("two words exact") << "REPORT notes" << true << "" << Names{"REPORT", folderName};
    QTest::newRow("two words, folders too") << "REPORTS notes.md" << false << ""
                                            << Names{"notes.md", folderName};
    QTest::newRow("percent") << "*%*" << true << "" << Names{"100% report", folderName};
    QTest::newRow("leading dash") << "-*" << true << "" << Names{"-report", folderName};
    // A lone bracket is a plain character, as the shell has it.
    QTest::newRow("unclosed bracket") << "a[b" << true << "" << Names{"a[b", folderName};
    QTest::newRow("lone closing bracket") << "a]b" << true << "" << Names{"a]b", folderName};
    QTest::newRow("unclosed bracket after a set") << "[ab][b" << true << "" << Names{"a[b", folderName};
    QTest::newRow("long name") << "nnnnnnnnnn*" << true << "" << Names{longReport, folderName};
#ifndef NO_PLUGINS
    // The plug-in's validator keeps the names that hold its text, case
    // and all, and applies to folders as well.
    QTest::newRow("plug-in") << "report" << true << "REP" << Names{"REPORT"};
    QTest::newRow("plug-in alone") << "" << true << "port" << reports.mid(0, 2) + reports.mid(3)
                                                                   + Names{folderName};
#endif
}

void TestFileFilterWidget::appliedToFolder()
{
    QFETCH(QString, text);
    QFETCH(bool, filesOnly);
    QFETCH(QString, pluginText);
    QFETCH(Names, listed);

    FileFilterWidget bar;
    bar.lineEdit()->setText(text);
    bar.filesOnlyBox()->setChecked(filesOnly);
    if (!pluginText.isEmpty())
        editOf(bar.pluginWidgets().first())->setText(pluginText);

    Model model(Model::ListViewMode, ModelFilter::AllEntries);
    QSignalSpy listedSpy(&model, &Model::dirListed);
    model.rebuild(VFS::ptr()->entry(m_dir.path()));
    QVERIFY(listedSpy.wait(20000));
    QCOMPARE(model.rowCount(), fileNames.size() + 1);

    listedSpy.clear();
    bar.setupFilter(model.filter());
    model.flushFilter();
    QVERIFY(listedSpy.wait(20000));
    Names names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << QFile::encodeName(model.entryByIndex(model.index(row, 0)).fileName());
    QCOMPARE(sorted(names), sorted(listed));
}

void TestFileFilterWidget::emptyFilter()
{
    ModelFilter filter;
    filter.setNameFilters({QStringLiteral("a"), QStringLiteral("b")});
    filter.setNameFiltersForFilesOnly(false);
    FileFilterWidget::setupEmptyFilter(&filter);
    QCOMPARE(filter.nameFilters(), QStringList{"*"});
    QVERIFY(filter.nameFiltersForFilesOnly());
}

// Each control says once that the filter is to be applied again; the
// close button asks to close and does not apply.
void TestFileFilterWidget::signals()
{
    BarWindow window;
    QVERIFY(window.show());
    FileFilterWidget* bar = window.bar;
    QLineEdit* other = window.other;

    QSignalSpy changed(bar, &FileFilterWidget::filterChanged);
    QSignalSpy closing(bar, &FileFilterWidget::closeRequested);
    QLineEdit* line = bar->lineEdit();

    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    changed.clear();
    QTest::keyClicks(line, QStringLiteral("rep"));
    QCOMPARE(changed.count(), 0);
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(changed.count(), 1);

    changed.clear();
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(changed.count(), 1);

    changed.clear();
    QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("applyButton")), Qt::LeftButton);
    QCOMPARE(changed.count(), 1);

    changed.clear();
    QTest::mouseClick(bar->filesOnlyBox(), Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!bar->filesOnlyBox()->isChecked());
    // Set by the program: no signal.
    bar->filesOnlyBox()->setChecked(true);
    QCOMPARE(changed.count(), 1);

    for (FilterPluginWidget* widget : bar->pluginWidgets()) {
        changed.clear();
        editOf(widget)->setText(QStringLiteral("x"));
        QCOMPARE(changed.count(), 1);
    }

    changed.clear();
    QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    QCOMPARE(closing.count(), 1);
    QCOMPARE(changed.count(), 0);
}

// Shown by the program, the bar takes the focus with its text selected and
// applies; a show by the window system changes nothing.
void TestFileFilterWidget::showEvents()
{
    BarWindow window;
    FileFilterWidget* bar = window.bar;
    QLineEdit* other = window.other;
    bar->hide();
    bar->lineEdit()->setText(QStringLiteral("*.txt"));
    QVERIFY(window.show());
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());

    QSignalSpy changed(bar, &FileFilterWidget::filterChanged);
    bar->show();
    QCOMPARE(changed.count(), 1);
    QTRY_VERIFY(bar->lineEdit()->hasFocus());
    QCOMPARE(bar->lineEdit()->selectedText(), QStringLiteral("*.txt"));

    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    changed.clear();
    QShowEvent spontaneous;
    QCoreApplicationPrivate::setEventSpontaneous(&spontaneous, true);
    // Not through sendEvent(), which marks every event as the program's.
    static_cast<QObject*>(bar)->event(&spontaneous);
    QCOMPARE(changed.count(), 0);
    QVERIFY(other->hasFocus());
}

// One row of controls, and one more per plug-in filter widget, in the
// plug-ins' order, owned by the bar.
void TestFileFilterWidget::rows()
{
    FileFilterWidget bar;
    const QList<FilterPluginWidget*> widgets = bar.pluginWidgets();
#ifdef NO_PLUGINS
    QCOMPARE(bar.layout()->count(), 1);
    QVERIFY(widgets.isEmpty());
#else
    QCOMPARE(bar.layout()->count(), 3);
    QCOMPARE(widgets.size(), 2);
    QCOMPARE(widgets.at(0)->objectName(), QStringLiteral("filter-alpha"));
    QCOMPARE(widgets.at(1)->objectName(), QStringLiteral("filter-beta"));
    QCOMPARE(bar.layout()->itemAt(1)->widget(), widgets.at(0));
    QCOMPARE(widgets.at(0)->parentWidget(), &bar);
#endif
    QVERIFY(bar.filesOnlyBox()->isChecked());
    QCOMPARE(bar.filesOnlyBox()->text(), QStringLiteral("for files only"));
}

QTEST_MAIN(TestFileFilterWidget)
#include "tst_filefilterwidget.moc"
