// The location bar and its address line over real folders and inotify,
// with a real navigation, the fake VFS service and the fake open service.

#include "places/entrycombobox.h"
#include "mounting/entrywatcher.h"
#include "fakeservicecontrol.h"
#include "fakevfsservice.h"
#include "fileoperationcalls.h"
#include "places/locationbar.h"
#include "models/model.h"
#include "mounting/mounturljob.h"
#include "places/navigation.h"
#include "places/pathbutton.h"
#include "places/pathbuttonsbar.h"
#include "places/pathcompleter.h"
#include "places/pathdirlabel.h"
#include "places/pathemptyspacewidget.h"
#include "testicontheme.h"
#include "models/treemodel.h"
#include "vfs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace Marlin;
using MarlinTest::FakeServiceControl;
using MarlinTest::FakeVfsService;
using MarlinTest::RecordedCall;
using MarlinTest::entryText;

class TestLocationBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void construction();
    void addresses_data();
    void addresses();
    void webAddressGoesToOpenService();
    void backslashShareMounts();
    void withoutNavigation();
    void caseMakesTwoItems();
    void pickedFromList();
    void upAndDownOpenNeighbours();
    void editModeByF6AndClick();
    void popupsKeepEditMode();
    void tabIntoEmptyEnd();
    void styleChangeRefitsHeights();
    void completesChildren();
    void currentEntryUpdated();
    void vanishedFolderMovesToParent();
    void screenshots();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    // A window with a view, and below it the location bar of a navigation
    // that shows "cur".
    struct Panel
    {
        explicit Panel(const Entry& start);
        QWidget window;
        Navigation navigation{&window};
        QListWidget* view = nullptr;
        LocationBar* bar = nullptr;
        EntryComboBox* combo() const { return bar->comboBox(); }
        bool show();
    };

    std::unique_ptr<FakeVfsService> m_service;
    FakeServiceControl m_open{QStringLiteral("kavolinux.marlin.open")};
    QTemporaryDir m_dir;
    QString m_root;
    QTimer m_closer;
    QStringList m_boxes;
    // Called while a message box is up, before it is closed.
    std::function<void()> m_onBox;
};

TestLocationBar::Panel::Panel(const Entry& start)
{
    navigation.setCurrent(start);
    auto* layout = new QVBoxLayout(&window);
    bar = new LocationBar(&navigation, &window);
    view = new QListWidget(&window);
    view->addItem(QStringLiteral("item"));
    layout->addWidget(bar);
    layout->addWidget(view);
    window.resize(500, 300);
}

bool TestLocationBar::Panel::show()
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // Xvfb runs no window manager to activate it.
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitFor([this] { return window.isActiveWindow(); }))
        return false;
    view->setFocus();
    return QTest::qWaitFor([this] { return view->hasFocus(); });
}

void TestLocationBar::initTestCase()
{
    MarlinTest::useTestIconTheme();
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    QDir root(m_root);
    for (const char* folder : {"cur/docs/in", "cur/x", "elsewhere/docs", "Case", "case", "a", "b",
                               "c", "tree/x/c1", "tree/x/c2"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    QFile file(path(QStringLiteral("cur/docs/file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Relative addresses must not be read against the process's folder.
    QVERIFY(QDir::setCurrent(path(QStringLiteral("elsewhere"))));

    m_service = std::make_unique<FakeVfsService>();
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    QVERIFY(m_open.clearCalls());

    // A failed mount's message box is recorded and closed.
    m_closer.setInterval(10);
    connect(&m_closer, &QTimer::timeout, this, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            m_boxes << box->text();
            if (m_onBox)
                m_onBox();
            box->done(QMessageBox::Ok);
        }
    });
    m_closer.start();
}

void TestLocationBar::cleanupTestCase()
{
    m_service.reset();
}

void TestLocationBar::init()
{
    QVERIFY(m_open.clearCalls());
    m_boxes.clear();
    m_onBox = nullptr;
}

void TestLocationBar::construction()
{
    Panel panel(entry(QStringLiteral("cur")));
    QVERIFY(panel.show());
    LocationBar* bar = panel.bar;
    QVERIFY(!bar->isEditMode());
    QVERIFY(bar->pathButtonsBar()->isVisible());
    QVERIFY(!panel.combo()->isVisible());
    QCOMPARE(panel.combo()->currentText(), path(QStringLiteral("cur")));
    QCOMPARE(panel.combo()->count(), 1);
    QCOMPARE(bar->pathButtonsBar()->height(), panel.combo()->sizeHint().height());
    QCOMPARE(bar->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(bar->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(panel.combo()->insertPolicy(), QComboBox::NoInsert);
}

void TestLocationBar::addresses_data()
{
    // "%R" stands for the test's folder. The panel shows %R/cur.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("highlighted");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("changes");

    QTest::newRow("the path shown: refused") << "%R/cur" << "%R/cur" << "" << "%R/cur" << 1;
    QTest::newRow("blanks around") << "  %R/cur/x  " << "%R/cur/x" << "" << "%R/cur/x" << 1;
    QTest::newRow("relative") << "docs" << "%R/cur/docs" << "" << "%R/cur/docs" << 1;
    QTest::newRow("relative with ./") << "./docs/in" << "%R/cur/docs/in" << "" << "%R/cur/docs/in" << 1;
    QTest::newRow("relative: the folder itself") << "." << "%R/cur" << "" << "%R/cur" << 1;
    QTest::newRow("missing") << "%R/cur/missing" << "%R/cur" << "" << "%R/cur/missing" << 0;
    QTest::newRow("missing relative") << "nothing/here" << "%R/cur" << "" << "nothing/here" << 0;
    QTest::newRow("a file") << "%R/cur/docs/file.txt" << "%R/cur/docs" << "%R/cur/docs/file.txt"
                            << "%R/cur/docs" << 1;
    QTest::newRow("place path") << "Home" << "Home" << "" << "Home" << 1;
    QTest::newRow("empty") << "   " << "%R/cur" << "" << "   " << 0;
}

void TestLocationBar::addresses()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, highlighted);
    QFETCH(QString, line);
    QFETCH(int, changes);
    for (QString* text : {&typed, &shown, &highlighted, &line})
        text->replace(QLatin1String("%R"), m_root);

    Panel panel(entry(QStringLiteral("cur")));
    QSignalSpy changed(panel.bar, &LocationBar::currentChanged);
    QSignalSpy highlights(&panel.navigation, &Navigation::highlightEntry);
    QSignalSpy edited(panel.bar, &LocationBar::pathEdited);
    panel.combo()->setEditText(typed);
    QVERIFY(edited.isEmpty());
    // Keys reach the box, which hands them to its line.
    QTest::keyClick(panel.combo(), Qt::Key_Return);

    QCOMPARE(panel.navigation.current().path(), shown);
    QCOMPARE(panel.combo()->currentText(), line);
    QCOMPARE(changed.size(), changes);
    if (changes)
        QCOMPARE(changed.constFirst().at(0).value<Entry>(), panel.navigation.current());
    QCOMPARE(highlights.size(), highlighted.isEmpty() ? 0 : 1);
    if (!highlighted.isEmpty())
        QCOMPARE(highlights.constFirst().at(0).value<Entry>().path(), highlighted);
    QVERIFY(m_open.calls(QStringLiteral("open")).isEmpty());
}

// A web address goes to its application; the panel and the line stay.
void TestLocationBar::webAddressGoesToOpenService()
{
    Panel panel(entry(QStringLiteral("cur")));
    QSignalSpy changed(panel.bar, &LocationBar::currentChanged);
    const QString typed = QStringLiteral(" https://example.org/ ");
    panel.combo()->setEditText(typed);
    panel.bar->openAddress();
    QTRY_COMPARE(m_open.calls(QStringLiteral("open")).size(), 1);
    const RecordedCall call = m_open.calls(QStringLiteral("open")).constFirst();
    const Entry web = VFS::ptr()->entry(QStringLiteral("https://example.org/"));
    QVERIFY(web.isCustomUrl());
    QCOMPARE(call.argumentTexts().value(0), entryText(EntryList(web)));
    QCOMPARE(panel.navigation.current(), entry(QStringLiteral("cur")));
    QCOMPARE(panel.combo()->currentText(), typed);
    QVERIFY(changed.isEmpty());
}

// Two backslashes, a host, a backslash and a share: the navigation mounts
// smb://host/share.
void TestLocationBar::backslashShareMounts()
{
    Panel panel(entry(QStringLiteral("cur")));
    // The fake service mounts nothing: the failure is told, and the mount
    // job is seen while it is.
    QStringList mounted;
    m_onBox = [&] {
        for (const MountURLJob* job : panel.navigation.findChildren<MountURLJob*>())
            mounted << job->url();
    };
    panel.combo()->setEditText(QStringLiteral("\\\\host\\share"));
    // From an event loop, as in the program: the finished jobs then live
    // until the message box's own loop has ended.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        panel.bar->openAddress();
        loop.quit();
    });
    loop.exec();
    QTRY_COMPARE(m_boxes.size(), 1);
    QCOMPARE(mounted, QStringList{QStringLiteral("smb://host/share")});
    QCOMPARE(panel.navigation.current(), entry(QStringLiteral("cur")));
}

// Without a navigation only custom URLs are opened.
void TestLocationBar::withoutNavigation()
{
    EntryComboBox combo(nullptr);
    QCOMPARE(combo.count(), 0);
    combo.setEditText(path(QStringLiteral("cur")));
    combo.openAddress();
    Q_EMIT VFS::ptr()->entryWatcher()->entryChanged(entry(QStringLiteral("cur")));
    QCOMPARE(combo.count(), 0);
    combo.setEditText(QStringLiteral("https://example.org/x"));
    combo.openAddress();
    QTRY_COMPARE(m_open.calls(QStringLiteral("open")).size(), 1);
}

void TestLocationBar::caseMakesTwoItems()
{
    Panel panel(entry(QStringLiteral("Case")));
    QVERIFY(panel.navigation.setCurrent(entry(QStringLiteral("case"))));
    QCOMPARE(panel.combo()->count(), 2);
    QCOMPARE(panel.combo()->itemText(0), path(QStringLiteral("case")));
    QCOMPARE(panel.combo()->itemText(1), path(QStringLiteral("Case")));
    // Visiting again adds nothing.
    QVERIFY(panel.navigation.setCurrent(entry(QStringLiteral("Case"))));
    QCOMPARE(panel.combo()->count(), 2);
    QCOMPARE(panel.combo()->currentIndex(), 1);
}

void TestLocationBar::pickedFromList()
{
    Panel panel(entry(QStringLiteral("a")));
    for (const char* name : {"b", "c"})
        QVERIFY(panel.navigation.setCurrent(entry(QLatin1String(name))));
    QCOMPARE(panel.combo()->count(), 3);
    QCOMPARE(panel.combo()->currentIndex(), 0);
    QSignalSpy changed(panel.bar, &LocationBar::currentChanged);
    QSignalSpy moved(&panel.navigation, &Navigation::currentChanged);

    // The current item again: nothing.
    panel.combo()->setCurrentIndex(0);
    QVERIFY(moved.isEmpty());
    // Another one opens at once.
    panel.combo()->setCurrentIndex(2);
    QCOMPARE(panel.navigation.current(), entry(QStringLiteral("a")));
    QCOMPARE(moved.size(), 1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(panel.combo()->count(), 3);
}

void TestLocationBar::upAndDownOpenNeighbours()
{
    Panel panel(entry(QStringLiteral("a")));
    for (const char* name : {"b", "c"})
        QVERIFY(panel.navigation.setCurrent(entry(QLatin1String(name))));
    QVERIFY(panel.show());
    panel.bar->setEditModeEnabled();
    QTRY_VERIFY(panel.combo()->hasFocus());
    // Rows: c, b, a; Down goes to the older one.
    QTest::keyClick(panel.combo(), Qt::Key_Down);
    QCOMPARE(panel.navigation.current(), entry(QStringLiteral("b")));
    QTest::keyClick(panel.combo(), Qt::Key_Down);
    QCOMPARE(panel.navigation.current(), entry(QStringLiteral("a")));
    QTest::keyClick(panel.combo(), Qt::Key_Up);
    QCOMPARE(panel.navigation.current(), entry(QStringLiteral("b")));
    QVERIFY(panel.bar->isEditMode());
}

void TestLocationBar::editModeByF6AndClick()
{
    Panel panel(entry(QStringLiteral("cur")));
    QVERIFY(panel.show());
    QTest::keyClick(panel.view, Qt::Key_F6);
    QVERIFY(panel.bar->isEditMode());
    QVERIFY(panel.combo()->isVisible());
    QVERIFY(!panel.bar->pathButtonsBar()->isVisible());
    QTRY_VERIFY(panel.combo()->hasFocus());

    // Opening an address keeps the line.
    panel.combo()->setEditText(path(QStringLiteral("cur/x")));
    // Keys reach the box, which hands them to its line.
    QTest::keyClick(panel.combo(), Qt::Key_Return);
    QCOMPARE(panel.navigation.current(), entry(QStringLiteral("cur/x")));
    QVERIFY(panel.bar->isEditMode());

    // A click into the view takes the focus: back to the buttons.
    QTest::mouseClick(panel.view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTRY_VERIFY(!panel.bar->isEditMode());
    QVERIFY(panel.bar->pathButtonsBar()->isVisible());
    QCOMPARE(panel.bar->pathButtonsBar()->buttons().constLast()->text(), QStringLiteral("cur"));
}

void TestLocationBar::popupsKeepEditMode()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("The offscreen platform deactivates the window when a pop-up closes; tst_locationbar_x11 runs this");
    Panel panel(entry(QStringLiteral("a")));
    QVERIFY(panel.navigation.setCurrent(entry(QStringLiteral("b"))));
    auto model = std::make_unique<Model>(Model::TreeViewMode, ModelFilter::AllEntries);
    PathCompleter completer(model.get(), nullptr);
    panel.bar->setCompleter(&completer);
    QVERIFY(panel.show());
    panel.bar->setEditModeEnabled();
    QTRY_VERIFY(panel.combo()->hasFocus());

    // The box's own list.
    panel.combo()->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget());
    QVERIFY(panel.bar->isEditMode());
    panel.combo()->hidePopup();
    QVERIFY(!QApplication::activePopupWidget());
    QVERIFY(panel.bar->isEditMode());

    // The completer's pop-up.
    QTRY_VERIFY(panel.combo()->hasFocus());
    QListWidget list;
    completer.setModel(list.model());
    list.addItems({QStringLiteral("one"), QStringLiteral("two")});
    completer.setCompletionPrefix(QString());
    completer.complete();
    QTRY_VERIFY(completer.popup()->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), completer.popup());
    QVERIFY(panel.bar->isEditMode());
    completer.popup()->hide();
    QVERIFY(panel.bar->isEditMode());
}

void TestLocationBar::tabIntoEmptyEnd()
{
    Panel panel(entry(QStringLiteral("cur")));
    QVERIFY(panel.show());
    QToolButton* last = panel.bar->pathButtonsBar()->buttons().constLast()->toolButton();
    last->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(last->hasFocus());
    QTest::keyClick(last, Qt::Key_Tab);
    QTRY_VERIFY(panel.bar->isEditMode());
    QTRY_VERIFY(panel.combo()->hasFocus());
}

void TestLocationBar::styleChangeRefitsHeights()
{
    Panel panel(entry(QStringLiteral("cur")));
    QVERIFY(panel.show());
    const int before = panel.combo()->height();
    panel.combo()->setStyleSheet(QStringLiteral("QComboBox { padding: 20px; }"));
    const int after = panel.combo()->sizeHint().height();
    QVERIFY(after > before);
    QCOMPARE(panel.combo()->maximumHeight(), after);
    QCOMPARE(panel.bar->pathButtonsBar()->maximumHeight(), after);
    QCOMPARE(panel.bar->pathButtonsBar()->minimumHeight(), after);
}

// A path typed with "/" at its end offers that folder's children once the
// model has listed it: the first folder of the test's path, among whose
// children is the next one.
void TestLocationBar::completesChildren()
{
    // The folder tree's model over all places, as the tree widget has it.
    TreeModel model(ModelFilter::AllEntries);
    QSignalSpy listed(&model, &Model::dirListed);
    model.rebuild(VFS::ptr()->rootEntry());
    QVERIFY(listed.wait(20000));
    PathCompleter completer(&model, nullptr);
    Panel panel(entry(QStringLiteral("cur")));
    panel.bar->setCompleter(&completer);
    QVERIFY(panel.show());
    panel.bar->setEditModeEnabled();
    QTRY_VERIFY(panel.combo()->hasFocus());
    panel.combo()->lineEdit()->clear();
    const QString top = QLatin1Char('/') + m_root.section(QLatin1Char('/'), 1, 1) + QLatin1Char('/');
    QTest::keyClicks(panel.combo(), top);
    QTRY_VERIFY_WITH_TIMEOUT(completer.popup()->isVisible(), 20000);
    QStringList offered;
    for (int row = 0; row < completer.completionModel()->rowCount(); ++row)
        offered << completer.completionModel()->index(row, 0).data().toString();
    QVERIFY2(offered.contains(m_root.section(QLatin1Char('/'), 2, 2)), qPrintable(offered.join(',')));
    QVERIFY(panel.bar->isEditMode());
}

// A notice of the current folder refreshes its item and is told; of
// another visited folder it refreshes that item, by the time the list shows
// it.
void TestLocationBar::currentEntryUpdated()
{
    Panel panel(entry(QStringLiteral("a")));
    QVERIFY(panel.navigation.setCurrent(entry(QStringLiteral("b"))));
    QSignalSpy updated(panel.bar, &LocationBar::currentEntryUpdated);
    QSignalSpy changed(panel.bar, &LocationBar::currentChanged);
    panel.combo()->setItemIcon(0, QIcon());
    panel.combo()->setItemIcon(1, QIcon());
    EntryWatcher* watcher = VFS::ptr()->entryWatcher();
    Q_EMIT watcher->entryChanged(entry(QStringLiteral("a")));
    QVERIFY(updated.isEmpty());
    QVERIFY(panel.show());
    panel.combo()->showPopup();
    QVERIFY(!panel.combo()->itemIcon(1).isNull());
    panel.combo()->hidePopup();
    QVERIFY(panel.combo()->itemIcon(0).isNull());
    Q_EMIT watcher->entryReset(entry(QStringLiteral("b")));
    QVERIFY(!panel.combo()->itemIcon(0).isNull());
    QCOMPARE(updated.size(), 1);
    QCOMPARE(updated.constFirst().at(0).value<Entry>(), entry(QStringLiteral("b")));
    QVERIFY(changed.isEmpty());
    QCOMPARE(panel.combo()->count(), 2);
}

// The folder shown removed from outside: the next notice moves the panel
// up, and the location bar does not tell it as a change.
void TestLocationBar::vanishedFolderMovesToParent()
{
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("cur/gone/deeper")));
    QFile note(path(QStringLiteral("cur/note")));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.close();
    Panel panel(entry(QStringLiteral("cur")));
    QVERIFY(panel.navigation.setCurrent(entry(QStringLiteral("cur/gone/deeper"))));
    QSignalSpy changed(panel.bar, &LocationBar::currentChanged);
    QSignalSpy moved(&panel.navigation, &Navigation::currentChanged);
    QSignalSpy notices(VFS::ptr()->entryWatcher(), &EntryWatcher::entryChanged);
    QVERIFY(QDir(path(QStringLiteral("cur/gone"))).removeRecursively());
    // The removal itself is no change notice; a write into the folder
    // above is.
    QVERIFY(note.open(QIODevice::Append));
    QVERIFY(note.write("x") == 1);
    note.close();
    QTRY_VERIFY(!notices.isEmpty());
    QTRY_COMPARE(panel.navigation.current(), entry(QStringLiteral("cur")));
    QCOMPARE(moved.size(), 1);
    QVERIFY(changed.isEmpty());
    QCOMPARE(panel.combo()->currentText(), path(QStringLiteral("cur")));
    QCOMPARE(panel.bar->pathButtonsBar()->buttons().constLast()->text(),
             QFileInfo(m_root).fileName());
}

// Pictures for a person to look at, in the build tree's "screenshots": a
// folder twelve levels deep in a narrow and a wide bar, and the address line
// with its list open.
void TestLocationBar::screenshots()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Screenshots are taken on X11 (tst_locationbar_x11)");
    const QString deep = QStringLiteral("one/two/three/four/five/six/seven/eight/nine/ten/eleven/twelve");
    QVERIFY(QDir(m_root).mkpath(deep));
    const QString folder = QStringLiteral(MARLIN_TEST_BINARY_DIR "/screenshots");
    QVERIFY(QDir().mkpath(folder));

    Panel panel(entry(QStringLiteral("a")));
    for (const char* name : {"b", "c"})
        QVERIFY(panel.navigation.setCurrent(entry(QLatin1String(name))));
    QVERIFY(panel.navigation.setCurrent(entry(deep)));
    QVERIFY(panel.show());
    PathButtonsBar* bar = panel.bar->pathButtonsBar();
    auto hidden = [bar] {
        int count = 0;
        for (PathButton* button : bar->buttons())
            count += button->isHidden() ? 1 : 0;
        return count;
    };
    panel.window.resize(1250, 300);
    QTRY_VERIFY(hidden() == 0);
    QVERIFY(bar->grab().save(folder + QStringLiteral("/locationbar-wide.png")));
    panel.window.resize(420, 300);
    QTRY_VERIFY(hidden() > 0);
    QVERIFY(!bar->buttons().constLast()->isHidden());
    // Laid out again after the fit: side by side, the label after them.
    auto laidOut = [bar] {
        int right = 0;
        for (PathButton* button : bar->buttons()) {
            if (button->isHidden())
                continue;
            if (button->x() < right)
                return false;
            right = button->geometry().right();
        }
        return bar->findChild<PathDirLabel*>()->x() > right;
    };
    QTRY_VERIFY(laidOut());
    QVERIFY(bar->grab().save(folder + QStringLiteral("/locationbar-narrow.png")));

    panel.window.resize(700, 300);
    QTest::keyClick(panel.view, Qt::Key_F6);
    QTRY_VERIFY(panel.combo()->hasFocus());
    // Laid out in the line's place before its list opens.
    QTRY_COMPARE(panel.combo()->width(), panel.bar->width());
    panel.combo()->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget());
    QWidget* popup = QApplication::activePopupWidget();
    QTRY_VERIFY(popup->isVisible());
    QCoreApplication::processEvents();
    const QRect area = panel.window.frameGeometry().united(popup->geometry());
    const QPixmap shot = panel.window.screen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                           area.height());
    QVERIFY(shot.save(folder + QStringLiteral("/locationbar-editline.png")));
    panel.combo()->hidePopup();
    QVERIFY(panel.bar->isEditMode());
}

QTEST_MAIN(TestLocationBar)
#include "tst_locationbar.moc"
