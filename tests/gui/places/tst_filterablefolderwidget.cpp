// The filterable folder panel over a real folder: its rows switched on and
// off step by step, the filter applied to the panel's model and cleared
// again, the path completer kept across location bars, and the location
// bar moving the panel itself. With the fake VFS service.

#include "models/corepluginsmanager_p.h"
#include "places/entrycombobox.h"
#include "fakevfsservice.h"
#include "places/filefilterwidget.h"
#include "places/filterablefolderwidget.h"
#include "places/locationbar.h"
#include "places/navigation.h"
#include "places/pathcompleter.h"
#include "testicontheme.h"
#include "models/treemodel.h"
#include "vfs.h"

#include <KSeparator>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

// Drives a folder panel with its optional rows (location bar with close button, filter bar,
// separator line) over a small temporary folder tree. The tree, the fake VFS service and the VFS
// object are set up once in initTestCase(), and later tests read them without changing files. Most
// cases go through steps(), a small interpreter: a data row gives a list of actions and a list of
// key=value checks on the state they leave. The other tests cover what does not fit that form:
// layout order, a panel never shown, the life of the completer, and navigation in both directions
// between panel and location bar.
class TestFilterableFolderWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void steps_data();
    void steps();
    void rowOrder();
    void switchedWhileHidden();
    void completerKept();
    void locationBarMovesPanel();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    // Goes through the VFS object, so it can be used once initTestCase() has started the service.
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    bool showActive(QWidget& window);
    QStringList names(FolderWidget& panel) const;

    // Reset in cleanupTestCase(). Left to the destructor it would go after m_dir, since members
    // are destroyed in reverse order of declaration, and so would outlive the folder it works
    // with.
    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    // Canonical path of m_dir, without a trailing slash; path() adds the slash.
    QString m_root;
};

void TestFilterableFolderWidget::initTestCase()
{
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    // Tests compare localPath() and the location bar's text with path() as plain strings, so
    // symbolic links in the temporary path are resolved first.
    m_root = QDir(m_dir.path()).canonicalPath();
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("folder/sub")));
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("other")));
    // The files stay empty, as the tests look at names alone. Each QFile closes itself at the end
    // of its turn of the loop.
    for (const char* name : {"folder/a.txt", "folder/b.txt", "folder/notes.md"}) {
        QFile file(path(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // No props plug-ins: the bar has its one row.
    QVERIFY(CorePluginsManagerPrivate::installForFolder(path(QStringLiteral("other"))));
    // The service has to run before the VFS object is first asked for, and the event loop then
    // gets a turn so that pending set-up is done before the first test.
    m_service = std::make_unique<FakeVfsService>();
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    QCoreApplication::processEvents();
}

void TestFilterableFolderWidget::cleanupTestCase()
{
    m_service.reset();
}

// Gives false when the window is not exposed or does not become active in time. The focus checks
// depend on it: Qt reports a focus widget for the active window, so in an inactive one hasFocus()
// stays false whatever setFocus() did.
bool TestFilterableFolderWidget::showActive(QWidget& window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitFor([&window] { return window.isActiveWindow(); });
}

// Names of the top-level rows, sorted so that the checks do not depend on the model's own order.
// Expected lists in steps_data() must be in this order too, such as a.txt,b.txt,notes.md,sub.
QStringList TestFilterableFolderWidget::names(FolderWidget& panel) const
{
    QStringList list;
    for (int row = 0; row < panel.model()->rowCount(); ++row)
        list << panel.model()->entryByIndex(panel.model()->index(row, 0)).fileName();
    list.sort();
    return list;
}

void TestFilterableFolderWidget::steps_data()
{
    // Steps on a shown panel over "folder", then the checks of the state
    // after them, as key=value.
    QTest::addColumn<QStringList>("steps");
    // Keys that a row leaves out are not checked. A misspelled step or key fails the row instead
    // of being skipped.
    QTest::addColumn<QStringList>("checks");

    QTest::newRow("fresh") << QStringList{}
                           << QStringList{"location=0", "close=0", "filtering=0", "toggled=",
                                          "bar=0", "separator=0",
                                          "names=a.txt,b.txt,notes.md,sub"};
    // The second "enable" must be silent, hence one "1" in toggled. The folder sub stays listed
    // because the pattern applies to files only until the box is clicked.
    QTest::newRow("enabled twice")
        << QStringList{"type *.txt", "enable", "enable"}
        << QStringList{"filtering=1", "toggled=1", "bar=1", "focus=line", "filters=*.txt",
                       "names=a.txt,b.txt,sub"};
    // The single word a becomes *a*. Enabling leaves a.txt and sub; the click on the box then puts
    // folders under the pattern as well, and sub, which has no a, drops out.
    QTest::newRow("word, folders too") << QStringList{"type a", "enable", "folders too"}
                                       << QStringList{"filtering=1", "names=a.txt"};
    // Same end state as "switched off" below, reached through the bar's own button: the panel has
    // to react to the bar's request to close.
    QTest::newRow("bar's close button")
        << QStringList{"type *.txt", "enable", "bar close"}
        << QStringList{"filtering=0", "toggled=1 0", "bar=0", "separator=0", "focus=panel",
                       "filters=*", "names=a.txt,b.txt,notes.md,sub"};
    QTest::newRow("switched off")
        << QStringList{"type *.txt", "enable", "disable"}
        << QStringList{"filtering=0", "toggled=1 0", "bar=0", "separator=0", "focus=panel",
                       "filters=*", "names=a.txt,b.txt,notes.md,sub"};
    QTest::newRow("off when off") << QStringList{"disable"} << QStringList{"toggled="};
    // The text stays in the line while filtering is off, so enabling again applies *.md without
    // typing it anew.
    QTest::newRow("again after off")
        << QStringList{"type *.md", "enable", "disable", "enable"}
        << QStringList{"toggled=1 0 1", "names=notes.md,sub", "focus=line"};
    QTest::newRow("framed view: no line") << QStringList{"enable"} << QStringList{"separator=0"};
    // The line appears when the view has no frame of its own; with a framed view, as in the row
    // above, it stays hidden.
    QTest::newRow("frameless view: line") << QStringList{"frameless", "enable"}
                                          << QStringList{"separator=1", "bar=1"};
    QTest::newRow("frameless view, off") << QStringList{"frameless", "enable", "disable"}
                                         << QStringList{"separator=0"};
    // The close button lives in the location-bar row, so asking for it without that row does
    // nothing, to the frame either.
    QTest::newRow("close button first") << QStringList{"close on"}
                                        << QStringList{"close=0", "location=0", "frame=16"};
    QTest::newRow("location bar") << QStringList{"location on"}
                                  << QStringList{"location=1", "close=0", "frame=16"};
    QTest::newRow("location bar twice") << QStringList{"location on", "location on"}
                                        << QStringList{"location=1"};
    QTest::newRow("close button") << QStringList{"location on", "close on", "close on"}
                                  << QStringList{"close=1", "frame=1"};
    // Taking the button away leaves frame=0, not the 16 of a panel that never had one.
    QTest::newRow("close button off") << QStringList{"location on", "close on", "close off"}
                                      << QStringList{"close=0", "frame=0", "location=1"};
    // The panel passes the click on as a signal and keeps its button; closing is left to the
    // receiver.
    QTest::newRow("close button clicked")
        << QStringList{"location on", "close on", "click close"}
        << QStringList{"closeRequested=1", "close=1", "filtering=0"};
    // The button goes with the row that holds it.
    QTest::newRow("location bar off") << QStringList{"location on", "close on", "location off"}
                                      << QStringList{"location=0", "close=0"};
    // A new location bar comes without the button, which has to be asked for again. The counts of
    // 1 also show that nothing of the first row is left behind.
    QTest::newRow("close button after it came back")
        << QStringList{"location on", "close on", "location off", "location on", "close on"}
        << QStringList{"location=1", "close=1", "frame=1"};
}

void TestFilterableFolderWidget::steps()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, checks);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new FilterableFolderWidget(ModelFilter::AllEntries, &window);
    layout->addWidget(panel);
    window.resize(500, 400);
    // The spy is made before setCurrent(), and the wait tests whether it is empty, so a listing
    // that arrives during the call counts as well.
    QSignalSpy listed(panel, &FolderWidget::dirListed);
    QVERIFY(panel->setCurrent(entry(QStringLiteral("folder"))));
    QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), 20000);
    QVERIFY(showActive(window));
    panel->setFocus();
    // History of the signal's values: on, off and on again reads "1 0 1", and a repeated call that
    // emitted again would show as an extra entry.
    QStringList toggled;
    connect(panel, &FilterableFolderWidget::filteringToggled, this,
            [&toggled](bool on) { toggled << QString::number(on); });
    QSignalSpy closeRequested(panel, &FilterableFolderWidget::closeRequested);
    FileFilterWidget* bar = panel->fileFilterWidget();

    // The steps run in order on one panel, each seeing what the earlier ones left.
    for (const QString& step : steps) {
        // mid(5) drops the five characters of "type ", so "type *.txt" puts *.txt in the line.
        // Setting the text does not apply it; a later "enable" does.
        if (step.startsWith(QLatin1String("type ")))
            bar->lineEdit()->setText(step.mid(5));
        else if (step == QLatin1String("enable"))
            panel->setFilteringEnabled(true);
        else if (step == QLatin1String("disable"))
            panel->setFilteringEnabled(false);
        else if (step == QLatin1String("folders too"))
            QTest::mouseClick(static_cast<QWidget*>(bar->filesOnlyBox()), Qt::LeftButton);
        else if (step == QLatin1String("bar close"))
            QTest::mouseClick(bar->findChild<QToolButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
        else if (step == QLatin1String("frameless"))
            qobject_cast<QFrame*>(panel->itemView())->setFrameStyle(QFrame::NoFrame);
        else if (step == QLatin1String("location on"))
            panel->showLocationBar(true);
        else if (step == QLatin1String("location off"))
            panel->showLocationBar(false);
        else if (step == QLatin1String("close on"))
            panel->showCloseButton(true);
        else if (step == QLatin1String("close off"))
            panel->showCloseButton(false);
        else if (step == QLatin1String("click close"))
            QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
        else
            QFAIL(qPrintable(step));
        // Rows scheduled for deletion go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    for (const QString& check : checks) {
        const QString key = check.section(QLatin1Char('='), 0, 0);
        // Everything after the first "=" is the value, and "toggled=" gives an empty string, which
        // stands for no signal at all.
        const QString value = check.section(QLatin1Char('='), 1);
        if (key == QLatin1String("location")) {
            // The pointer and the number of child widgets are compared with the same 0 or 1, so a
            // row that was replaced but not deleted is caught. This relies on deferred deletions
            // being carried out after each step.
            QCOMPARE(QString::number(panel->locationBar() != nullptr), value);
            QCOMPARE(QString::number(panel->findChildren<LocationBar*>().size()), value);
        } else if (key == QLatin1String("close")) {
            QCOMPARE(QString::number(panel->closeButton() != nullptr), value);
            QCOMPARE(QString::number(panel->findChildren<QToolButton*>(QStringLiteral("panelCloseButton")).size()),
                     value);
        } else if (key == QLatin1String("filtering")) {
            QCOMPARE(QString::number(panel->isFilteringEnabled()), value);
        } else if (key == QLatin1String("toggled")) {
            QCOMPARE(toggled.join(QLatin1Char(' ')), value);
        } else if (key == QLatin1String("bar")) {
            // isVisible() needs the whole chain of parents on screen, which showActive() has seen
            // to.
            QCOMPARE(QString::number(bar->isVisible()), value);
        } else if (key == QLatin1String("separator")) {
            QCOMPARE(QString::number(panel->separator()->isVisible()), value);
        } else if (key == QLatin1String("frame")) {
            QCOMPARE(QString::number(panel->frameStyle()), value);
        } else if (key == QLatin1String("filters")) {
            QCOMPARE(panel->model()->filter()->nameFilters().join(QLatin1Char(' ')), value);
        } else if (key == QLatin1String("names")) {
            // Filtering relists the folder asynchronously, so the names are polled. The filters
            // key needs no wait, as the patterns are set during the step itself.
            QTRY_COMPARE_WITH_TIMEOUT(names(*panel).join(QLatin1Char(',')), value, 20000);
        } else if (key == QLatin1String("focus")) {
            // "panel" means the item view inside it, the widget that really holds the focus. The
            // cast gives both branches a common type.
            QWidget* expected = value == QLatin1String("line") ? static_cast<QWidget*>(bar->lineEdit())
                                                               : panel->itemView();
            QTRY_COMPARE(QApplication::focusWidget(), expected);
        } else if (key == QLatin1String("closeRequested")) {
            QCOMPARE(QString::number(closeRequested.count()), value);
        } else {
            QFAIL(qPrintable(check));
        }
    }
}

// The location-bar row, the filter bar and the line above the view, in
// this order.
void TestFilterableFolderWidget::rowOrder()
{
    FilterableFolderWidget panel(ModelFilter::AllEntries, nullptr);
    QVBoxLayout* layout = panel.layout();
    QCOMPARE(layout->indexOf(panel.fileFilterWidget()), 0);
    QCOMPARE(layout->indexOf(panel.separator()), 1);
    panel.showLocationBar(true);
    // The location bar sits in a nested layout at index 0, which moves the filter bar from 0 to 1
    // and the separator from 1 to 2.
    QVERIFY(layout->itemAt(0)->layout());
    QCOMPARE(layout->itemAt(0)->layout()->indexOf(panel.locationBar()), 0);
    QCOMPARE(layout->indexOf(panel.fileFilterWidget()), 1);
    QCOMPARE(layout->indexOf(panel.separator()), 2);
    QVERIFY(layout->indexOf(panel.itemView()) > 2);
    panel.showCloseButton(true);
    QCOMPARE(layout->itemAt(0)->layout()->indexOf(panel.closeButton()), 1);
    QVERIFY(panel.closeButton()->autoRaise());
    // isHidden() and not isVisible(): this panel is never shown, so isVisible() would be false for
    // every child and prove nothing.
    QVERIFY(panel.fileFilterWidget()->isHidden());
    QVERIFY(panel.separator()->isHidden());
    QVERIFY(qobject_cast<KSeparator*>(panel.separator()));
    QCOMPARE(panel.separator()->orientation(), Qt::Horizontal);
}

// A panel not on screen yet switches filtering on and off again: the bar
// waits to be shown, and the switch back is not lost.
void TestFilterableFolderWidget::switchedWhileHidden()
{
    FilterableFolderWidget panel(ModelFilter::AllEntries, nullptr);
    QStringList toggled;
    connect(&panel, &FilterableFolderWidget::filteringToggled, this,
            [&toggled](bool on) { toggled << QString::number(on); });
    // A pattern other than * makes a filter left over after switching off show up in the last
    // check.
    panel.fileFilterWidget()->lineEdit()->setText(QStringLiteral("*.md"));
    panel.setFilteringEnabled(true);
    panel.setFilteringEnabled(true);
    // The state has to be on although the bar is not visible yet. Were it taken from visibility,
    // the call to switch off below would look like no change and the bar would appear later with
    // the panel.
    QVERIFY(panel.isFilteringEnabled());
    panel.setFilteringEnabled(false);
    QVERIFY(!panel.isFilteringEnabled());
    QCOMPARE(toggled.join(QLatin1Char(' ')), QStringLiteral("1 0"));
    QVERIFY(panel.fileFilterWidget()->isHidden());
    QCOMPARE(panel.model()->filter()->nameFilters(), QStringList{"*"});
}

// The panel does not own the completer: a location bar switched off and on
// again completes with it still.
void TestFilterableFolderWidget::completerKept()
{
    // The model and the completer are declared before the window, so they outlive the panel that
    // uses them.
    TreeModel model(ModelFilter::AllEntries);
    QSignalSpy listed(&model, &Model::dirListed);
    model.rebuild(VFS::ptr()->rootEntry());
    QVERIFY(listed.wait(20000));
    PathCompleter completer(&model, nullptr);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new FilterableFolderWidget(ModelFilter::AllEntries, &window);
    layout->addWidget(panel);
    window.resize(600, 400);
    // Set while there is no location bar, so the panel has to remember the completer and hand it
    // to each bar it creates.
    panel->setPathCompleter(&completer);
    panel->showLocationBar(true);
    panel->showLocationBar(false);
    // Really deletes the first bar before the second is made; a completer owned by that bar would
    // be destroyed here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    panel->showLocationBar(true);
    QVERIFY(panel->setCurrent(entry(QStringLiteral("folder"))));
    QVERIFY(showActive(window));

    LocationBar* bar = panel->locationBar();
    QVERIFY(bar);
    QCOMPARE(bar->comboBox()->completer(), &completer);
    bar->setEditModeEnabled();
    QTRY_VERIFY(bar->comboBox()->hasFocus());
    bar->comboBox()->lineEdit()->clear();
    // Section 0 is the empty text before the leading slash. For a root of /tmp/abc, section 1
    // gives /tmp/ to type, and section 2, abc, is the name that must be offered.
    const QString top = QLatin1Char('/') + m_root.section(QLatin1Char('/'), 1, 1) + QLatin1Char('/');
    // Typed key by key, because a completer follows edits by the user and setText() would not open
    // the popup.
    QTest::keyClicks(bar->comboBox(), top);
    QTRY_VERIFY_WITH_TIMEOUT(completer.popup()->isVisible(), 20000);
    QStringList offered;
    for (int row = 0; row < completer.completionModel()->rowCount(); ++row)
        offered << completer.completionModel()->index(row, 0).data().toString();
    // Tests for one name among those offered, since the parent folder may hold others.
    QVERIFY2(offered.contains(m_root.section(QLatin1Char('/'), 2, 2)), qPrintable(offered.join(',')));
    completer.popup()->hide();

    // Gone with the panel, the completer stays whole.
    delete panel;
    QCOMPARE(completer.model(), &model);
}

// The location bar works on the panel's own navigation: an address typed
// into it moves the panel, and the bar follows the panel.
void TestFilterableFolderWidget::locationBarMovesPanel()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new FilterableFolderWidget(ModelFilter::AllEntries, &window);
    layout->addWidget(panel);
    window.resize(600, 400);
    panel->showLocationBar(true);
    QVERIFY(panel->setCurrent(entry(QStringLiteral("folder"))));
    QVERIFY(showActive(window));

    LocationBar* bar = panel->locationBar();
    QSignalSpy listed(panel, &FolderWidget::dirListed);
    bar->setEditModeEnabled();
    QTRY_VERIFY(bar->comboBox()->hasFocus());
    // The text alone does not navigate; the Return key below does.
    bar->comboBox()->lineEdit()->setText(path(QStringLiteral("other")));
    QTest::keyClick(bar->comboBox(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(panel->currentEntry().localPath(), path(QStringLiteral("other")), 20000);
    // The panel's navigation object must agree with the panel, which shows that the bar did not
    // move a history of its own.
    QCOMPARE(panel->navigation()->current().localPath(), path(QStringLiteral("other")));

    // The opposite direction: the panel is moved by code and the bar's text has to follow.
    QVERIFY(panel->setCurrent(entry(QStringLiteral("folder/sub"))));
    QTRY_COMPARE(bar->comboBox()->currentText(), path(QStringLiteral("folder/sub")));
}

// The class is declared in a source file, so its moc output is included right after this line;
// without it the Q_OBJECT class does not link.
QTEST_MAIN(TestFilterableFolderWidget)
#include "tst_filterablefolderwidget.moc"
