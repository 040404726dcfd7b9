// Real drags on the X display, driven through XTest: files dragged with
// Control held from one view onto a folder of another view of the same
// process end in one copy at the fake file-operation service, and a drag
// dropped back beside the items of its own view asks for the drop menu only
// when the set is exactly copy.

#include "runtime/clipboard.h"
#include "views/draganddrophelper.h"
#include "views/dropmenu.h"
#include "fakeservicecontrol.h"
#include "fileoperationcalls.h"
#include "fakevfsservice.h"
#include "models/model.h"
#include "models/modelfilter.h"
#include "rawfile.h"
#include "places/viewcontainer.h"
#include "views/viewsignalsobject.h"
#include "places/viewstabbar.h"
#include "places/viewstabwidget.h"
#include "vfs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Last: X11's macros clash with names of Qt's headers.
#include "xtestscript.h"

#include <memory>

using namespace Marlin;
using MarlinTest::FakeServiceControl;
using MarlinTest::FakeVfsService;
using MarlinTest::entryText;
using MarlinTest::fileOperationCalls;
using MarlinTest::RecordedCall;
using MarlinTest::Script;

namespace {

// A view that starts its drags as the system's item views do.
class DragView : public QListView
{
public:
    // Must be set before the user can drag: startDrag uses it without a null check. setUpView does
    // so before it shows the view.
    DragAndDropHelper* helper = nullptr;
    // Drags that ran to their end: a drop has been handled once this grows.
    int finishedDrags = 0;

protected:
    void startDrag(Qt::DropActions supportedActions) override
    {
        // execDrag returns once the drag is over, drop included, so the counter below grows after
        // the drop has been handled.
        helper->execDrag(supportedActions, viewOptions());
        ++finishedDrags;
    }
};

} // namespace

// Each drag runs the same way: models are listed through the fake VFS service, a script plays
// pointer and key events on the X display, and the calls recorded at the fake file-operation
// service are compared. Those services, the display connection and the folder tree are set up once
// and shared by the slots.
class TestDragDropX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void copyBetweenViews();
    void dropBesideInSourceView_data();
    void dropBesideInSourceView();
    void dropOnTab();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    // Returns null when the listing doesn't arrive in time, so callers check the result before
    // they use it.
    std::unique_ptr<Model> listed(const QString& folder);
    void setUpView(DragView* view, Model* model, ViewSignalsObject* signalsObject,
                   const QPoint& at);

    std::unique_ptr<FakeVfsService> m_service;
    FakeServiceControl m_fops{QStringLiteral("kavolinux.marlin.fops")};
    Display* m_display = nullptr;
    QTemporaryDir m_dir;
    // Canonical path of the temporary folder. With links resolved, the paths built from it match
    // those of resolved entries.
    QString m_root;
    // File names as raw bytes, since one of them can't be expressed as valid UTF-8.
    QList<QByteArray> m_names;
};

void TestDragDropX11::initTestCase()
{
    // XTest needs a real X server. If this fails, QtTest skips the test functions, while
    // cleanupTestCase still runs with m_display at null.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_display = MarlinTest::openXTestDisplay();
    QVERIFY(m_display);

    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    for (const char* folder : {"src", "dst/target"})
        QVERIFY(QDir(m_root).mkpath(QLatin1String(folder)));
    // Names likely to be mangled on the way: a byte that is not UTF-8, a leading dash, a percent
    // sign, and spaces in all three. The space after \xe9 also ends the hex escape.
    m_names = {QByteArray("caf\xe9 one"), QByteArray("-two words"), QByteArray("3 100%")};
    // The name's bytes are joined to the encoded folder path directly; a detour through QString
    // could change them.
    for (const QByteArray& name : qAsConst(m_names))
        QVERIFY(Marlin::Test::writeRaw(QFile::encodeName(path(QStringLiteral("src"))) + '/' + name, "x"));

    m_service = std::make_unique<FakeVfsService>();
    // The service has to run before VFS::ptr() is first used.
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    // The signal spy can store the actions argument, and value() can read it back, once the type
    // is known by this name.
    qRegisterMetaType<Qt::DropActions>("Qt::DropActions");
}

void TestDragDropX11::cleanupTestCase()
{
    m_service.reset();
    if (m_display)
        XCloseDisplay(m_display);
}

void TestDragDropX11::init()
{
    // Runs before each function and each data row. The calls are counted exactly, so one left over
    // from an earlier drag would spoil the next count.
    QVERIFY(m_fops.clearCalls());
}

std::unique_ptr<Model> TestDragDropX11::listed(const QString& folder)
{
    auto model = std::make_unique<Model>(Model::ListViewMode, ModelFilter::AllEntries);
    // The spy is in place before the rebuild starts. wait() looks for a further emission, so this
    // relies on the listing finishing after rebuild() has returned.
    QSignalSpy spy(model.get(), &Model::dirListed);
    model->rebuild(VFS::ptr()->entry(folder));
    if (!spy.wait(20000))
        return nullptr;
    return model;
}

// The caller still has to wait until the view is exposed before it maps positions to the screen.
// Views are 300 px wide, so origins at x 20 and x 500 keep two of them apart.
void TestDragDropX11::setUpView(DragView* view, Model* model, ViewSignalsObject* signalsObject,
                                const QPoint& at)
{
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setGeometry(QRect(at, QSize(300, 300)));
    view->helper = new DragAndDropHelper(view, signalsObject, {});
    view->show();
}

// The drop travels from the target view's helper through its signals object to the lambda below,
// whose drop menu sends the copy to the fake service. The models are declared before the views and
// so outlive them.
void TestDragDropX11::copyBetweenViews()
{
    const std::unique_ptr<Model> source = listed(path(QStringLiteral("src")));
    const std::unique_ptr<Model> target = listed(path(QStringLiteral("dst")));
    QVERIFY(source && target);
    ViewSignalsObject sourceSignals;
    ViewSignalsObject targetSignals;
    DragView from;
    DragView to;
    setUpView(&from, source.get(), &sourceSignals, QPoint(20, 20));
    setUpView(&to, target.get(), &targetSignals, QPoint(500, 20));
    QVERIFY(QTest::qWaitForWindowExposed(&from));
    QVERIFY(QTest::qWaitForWindowExposed(&to));

    // The panels' part: the drop menu from the relayed request, on the
    // folder shown for a drop beside the items.
    int requests = 0;
    // With the view as context object, the connection ends when the view is destroyed.
    connect(&targetSignals, &ViewSignalsObject::dropContextMenuRequested, &to,
            [&](QPoint pos, Qt::DropActions actions, const EntryList& entries, Entry dst) {
                ++requests;
                // A null destination means that the drop landed beside the items, so the folder
                // shown takes its place.
                if (dst.isNull())
                    dst = target->actualRootEntry();
                DropMenu menu(&to);
                // The actions are built from these parameters, so they must be set before
                // rebuildActions(). The position arrives in viewport coordinates and is mapped to
                // the screen for the menu.
                menu.setDropParameters(actions, entries, dst);
                menu.rebuildActions();
                if (!menu.isEmpty())
                    menu.execDrop(to.viewport()->mapToGlobal(pos));
            });

    EntryList files;
    for (const QByteArray& name : qAsConst(m_names)) {
        const Entry file = VFS::ptr()->entry(
            QFile::decodeName(QFile::encodeName(path(QStringLiteral("src"))) + '/' + name));
        // Kept in the converted form, as the recorded arguments are compared with the text of such
        // entries.
        files << Clipboard::compatibleEntry(file);
        // Select adds to the selection, so all three files end up in it; ClearAndSelect would
        // leave the last one.
        from.selectionModel()->select(source->indexOfEntry(file), QItemSelectionModel::Select);
    }
    QCOMPARE(from.helper->selectedDraggableIndexes().size(), 3);
    const int rows = source->rowCount();
    const QModelIndex first = source->index(0, 0);
    const QModelIndex folder =
        target->indexOfEntry(VFS::ptr()->entry(path(QStringLiteral("dst/target"))));
    QVERIFY(folder.isValid());
    // Row 0 is one of the selected files. A press on a selected row leaves the selection as it is,
    // so the drag carries all three.
    const QPoint start = from.viewport()->mapToGlobal(from.visualRect(first).center());
    const QPoint end = to.viewport()->mapToGlobal(to.visualRect(folder).center());

    Script script(m_display);
    script.moveTo(start);
    script.button(true);
    // Moves 30 px in 6 steps of 5 px, enough to pass the drag distance. Control is pressed after
    // that, because holding it at the press would toggle the row's selection.
    script.glide(start, start + QPoint(30, 0), 6);
    script.control(true);
    script.glide(start + QPoint(30, 0), end, 12);
    // A small move away and back gives the target more motion over the final spot before the
    // release.
    script.moveTo(end + QPoint(2, 0));
    script.moveTo(end);
    // The button goes up while Control is still held; the other way round, the drop would no
    // longer ask for exactly copy.
    script.button(false);
    script.control(false);
    script.start();
    QTRY_VERIFY_WITH_TIMEOUT(script.isDone(), 20000);

    // The call may arrive after the script is done, so it is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(fileOperationCalls(m_fops).size(), 1, 10000);
    QCOMPARE(requests, 1);
    const RecordedCall call = fileOperationCalls(m_fops).constFirst();
    QCOMPARE(call.member, QStringLiteral("copy"));
    const QStringList arguments = call.argumentTexts();
    QCOMPARE(arguments.size(), 3);
    EntryList copied;
    // Argument 1 holds the sources and argument 2 the destination. Looking for each file's text on
    // its own makes the check independent of their order.
    for (const Entry& file : qAsConst(files)) {
        if (arguments.at(1).contains(entryText(file)))
            copied << file;
    }
    QCOMPARE(copied.size(), 3);
    QCOMPARE(arguments.at(2),
             entryText(Clipboard::compatibleEntry(VFS::ptr()->entry(path(QStringLiteral("dst/target"))))));

    // The source keeps its rows: the drag did not end in a move.
    QTRY_COMPARE_WITH_TIMEOUT(from.finishedDrags, 1, 20000);
    QCOMPARE(source->rowCount(), rows);
    for (const QByteArray& name : qAsConst(m_names))
        QVERIFY(QFile::exists(QFile::decodeName(QFile::encodeName(path(QStringLiteral("src"))) + '/' + name)));
}

// A drag resting on a window tab opens it and drops into its folder.
void TestDragDropX11::dropOnTab()
{
    // No lambda shows a menu here: the tab widget itself must turn the drop into the copy.
    const std::unique_ptr<Model> source = listed(path(QStringLiteral("src")));
    QVERIFY(source);
    ViewSignalsObject sourceSignals;
    DragView from;
    setUpView(&from, source.get(), &sourceSignals, QPoint(20, 20));
    ViewsTabWidget tabs;
    for (const char* folder : {"dst", "dst/target"}) {
        auto* c = new ViewContainer;
        c->setCurrent(VFS::ptr()->entry(path(QLatin1String(folder))));
        tabs.addViewContainer(c);
    }
    // Starts on the tab of dst, so that the switch to tab 1, dst/target, can be seen afterwards.
    tabs.setCurrentIndex(0);
    tabs.setGeometry(QRect(QPoint(500, 20), QSize(500, 300)));
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&from));
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));

    const Entry file = VFS::ptr()->entry(
        QFile::decodeName(QFile::encodeName(path(QStringLiteral("src"))) + '/' + m_names.constFirst()));
    from.selectionModel()->select(source->indexOfEntry(file), QItemSelectionModel::ClearAndSelect);
    const QPoint start = from.viewport()->mapToGlobal(from.visualRect(source->indexOfEntry(file)).center());
    ViewsTabBar* bar = tabs.tabBar();
    // Taken after the window is exposed, when the tab bar has its final layout.
    const QPoint end = bar->mapToGlobal(bar->tabRect(1).center());

    Script script(m_display);
    script.moveTo(start);
    script.button(true);
    script.glide(start, start + QPoint(30, 0), 6);
    script.control(true);
    script.glide(start + QPoint(30, 0), end, 12);
    // Resting on the tab (30 ms a step) opens it.
    for (int i = 0; i < 30; ++i)
        script.moveTo(end + QPoint(i % 2, 0));
    // By now the 30 steps have held the drag on the tab for about 900 ms, shifting one pixel to
    // and fro so that each step is a real move. A shorter rest might end before the tab opens.
    script.button(false);
    script.control(false);
    script.start();
    QTRY_VERIFY_WITH_TIMEOUT(script.isDone(), 20000);

    QTRY_COMPARE_WITH_TIMEOUT(fileOperationCalls(m_fops).size(), 1, 10000);
    QCOMPARE(bar->currentIndex(), 1);
    const RecordedCall call = fileOperationCalls(m_fops).constFirst();
    QCOMPARE(call.member, QStringLiteral("copy"));
    // value() yields an empty string for a missing argument, so a short call fails the comparison
    // instead of an assertion in Qt.
    QCOMPARE(call.argumentTexts().value(1), entryText(EntryList(Clipboard::compatibleEntry(file))));
    QCOMPARE(call.argumentTexts().value(2),
             entryText(Clipboard::compatibleEntry(VFS::ptr()->entry(path(QStringLiteral("dst/target"))))));
    QTRY_COMPARE_WITH_TIMEOUT(from.finishedDrags, 1, 20000);
}

// Both rows make the same movement and differ in the Control key alone, which decides whether the
// set of actions is exactly copy.
void TestDragDropX11::dropBesideInSourceView_data()
{
    QTest::addColumn<bool>("withControl");
    QTest::newRow("Control: exactly copy") << true;
    QTest::newRow("no modifier") << false;
}

// Dropped back beside the items of the view it came from.
void TestDragDropX11::dropBesideInSourceView()
{
    QFETCH(bool, withControl);

    const std::unique_ptr<Model> source = listed(path(QStringLiteral("src")));
    QVERIFY(source);
    ViewSignalsObject signalsObject;
    DragView view;
    setUpView(&view, source.get(), &signalsObject, QPoint(20, 20));
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy requests(&signalsObject, &ViewSignalsObject::dropContextMenuRequested);
    const QModelIndex first = source->index(0, 0);
    view.selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
    // Three rows fill just the top of a view 300 px high, so a point 10 px above the lower edge
    // has no item under it. The next line makes sure, as a larger font could change that.
    const QPoint besideLocal(40, view.viewport()->height() - 10);
    QVERIFY(!view.indexAt(besideLocal).isValid());
    const QPoint start = view.viewport()->mapToGlobal(view.visualRect(first).center());
    const QPoint beside = view.viewport()->mapToGlobal(besideLocal);

    Script script(m_display);
    script.moveTo(start);
    script.button(true);
    script.glide(start, start + QPoint(30, 0), 6);
    if (withControl)
        script.control(true);
    script.glide(start + QPoint(30, 0), beside, 10);
    script.moveTo(beside + QPoint(2, 0));
    script.moveTo(beside);
    script.button(false);
    if (withControl)
        script.control(false);
    script.start();
    QTRY_VERIFY_WITH_TIMEOUT(script.isDone(), 20000);
    // The drop is handled inside the drag's own loop, before it returns.
    QTRY_COMPARE_WITH_TIMEOUT(view.finishedDrags, 1, 20000);

    // Without Control the offered set is wider than copy, and a drop back into its own view must
    // then go by without a request.
    QCOMPARE(requests.size(), withControl ? 1 : 0);
    if (withControl) {
        QCOMPARE(requests.at(0).at(1).value<Qt::DropActions>(), Qt::DropActions(Qt::CopyAction));
        // Argument 3 is the destination; null says that no folder was under the drop.
        QVERIFY(requests.at(0).at(3).value<Entry>().isNull());
    }
    // Nothing is connected to the request but the spy, so neither row may lead to a file
    // operation.
    QVERIFY(fileOperationCalls(m_fops).isEmpty());
}

QTEST_MAIN(TestDragDropX11)
#include "tst_dragdrop_x11.moc"
