// The icon, list, table and tree views over the folder and tree models of
// real temporary folders: which items a context menu concerns, opening by
// keyboard and by selection in the tree, the wheel rules, the icon grid and
// keeping the current item in sight. Offscreen, with the fake VFS service.

#include "views/draganddrophelper.h"
#include "fakevfsservice.h"
#include "views/iconview.h"
#include "views/itemcontent.h"
#include "views/listview.h"
#include "models/model.h"
#include "views/selectedentriesofview.h"
#include "views/tableview.h"
#include "testicontheme.h"
#include "views/treeview.h"
#include "views/viewsignalsobject.h"
#include "vfs.h"
#include "wrendpiscaled.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// Test rows carry a Kind as int, since QFETCH needs a registered type, and the tests cast it back.
// A new value also needs a case in makeView and modeOf.
enum Kind { List, Icon, Table, Tree };

// The view comes without a parent, so the caller owns it. Null results only for a value outside
// the enum.
QAbstractItemView* makeView(Kind kind, ViewSignalsObject* signalsObject)
{
    switch (kind) {
    case List:
        return new ListView(signalsObject);
    case Icon:
        return new IconView(signalsObject);
    case Table:
        return new TableView(signalsObject);
    case Tree:
        return new TreeView(signalsObject);
    }
    return nullptr;
}

// The model gets the mode that belongs to the view it will feed; shownView passes the same kind to
// this function and to makeView.
Model::Mode modeOf(Kind kind)
{
    switch (kind) {
    case List:
        return Model::ListViewMode;
    case Icon:
        return Model::IconViewMode;
    case Table:
        return Model::TableViewMode;
    case Tree:
        return Model::TreeViewMode;
    }
    return Model::NoViewMode;
}

// Frame and scroll-bar sizes of our own; the frame-only-around-contents
// hint as the test says.
class GridStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the Fusion style passed to it, so nothing here deletes that
    // style.
    explicit GridStyle(bool frameOnlyAroundContents)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))),
          m_frameOnly(frameOnlyAroundContents)
    {
    }
    // The fixed 2 and 14 make the widths expected in iconGrid_data independent of the real style's
    // own sizes.
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override
    {
        if (metric == PM_DefaultFrameWidth)
            return 2;
        if (metric == PM_ScrollBarExtent)
            return 14;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_ScrollView_FrameOnlyAroundContents)
            return m_frameOnly;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    bool m_frameOnly;
};

// Counts the full layouts that a new grid size causes.
class CountingIconView : public IconView
{
public:
    using IconView::IconView;
    // The count rises before the real layout runs, so a test sees each pass that reaches this
    // override, whether it comes from the event loop or from a direct call.
    void doItemsLayout() override
    {
        ++layouts;
        IconView::doItemsLayout();
    }
    // The qualified call goes straight to QListView and skips an override in IconView. That gives
    // iconGrid the rectangle before the grid offset is added.
    QRect plainRect(const QModelIndex& index) const { return QListView::visualRect(index); }
    int layouts = 0;
};

} // namespace

class TestItemViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void contextMenu_data();
    void contextMenu();
    void treeRightPress();
    void treeOpensBySelection();
    void keys_data();
    void keys();
    void ctrlWheel_data();
    void ctrlWheel();
    void listWheelScrollsSideways();
    void iconGrid_data();
    void iconGrid();
    void gridSetOnlyWhenChanged();
    void currentKeptInSight_data();
    void currentKeptInSight();
    void selectedEntries();
    void tableRubberBand();
    void dragAndDrop_data();
    void dragAndDrop();

private:
    std::unique_ptr<Model> listed(const QString& folder, Model::Mode mode);
    // A view of kind over a listed model of folder, shown and focused.
    QAbstractItemView* shownView(Kind kind, const QString& folder, QSize size = QSize(500, 400));
    int rowOf(const QAbstractItemModel* model, const QString& name) const;

    // Members are destroyed in reverse order, so the view goes before the model and the signals
    // object it uses, and the service goes last. Keep new members in line with that.
    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    QString m_small;
    QString m_many;
    ViewSignalsObject m_signals;
    std::unique_ptr<Model> m_model;
    std::unique_ptr<QAbstractItemView> m_view;
};

// Style, palette and icon theme are fixed first, because treeRightPress compares painted colours.
// The fake service is started before VFS::ptr() is first asked for here, and the two folder trees
// are built afterwards.
void TestItemViews::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(QApplication::style()->standardPalette());
    MarlinTest::useTestIconTheme();
    m_service = std::make_unique<FakeVfsService>();
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    QVERIFY(m_dir.isValid());
    // canonicalPath resolves symbolic links in the temporary path, so the paths built from root
    // contain none.
    const QString root = QDir(m_dir.path()).canonicalPath();
    m_small = root + QStringLiteral("/small");
    m_many = root + QStringLiteral("/many");
    // The small folder ends up with five entries at its top level: two folders and three files. It
    // has to stay that short, because the tests click on the free space after its items. inner is
    // one level deeper and is not a top-level row.
    QVERIFY(QDir().mkpath(m_small + QStringLiteral("/folder1/inner")));
    QVERIFY(QDir().mkpath(m_small + QStringLiteral("/folder2")));
    // Opening for writing creates an empty file, and the QFile destructor closes it at the end of
    // each round.
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        QFile f(m_small + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir().mkpath(m_many));
    // Numbers are padded to three digits, so 7 gives file007.txt and names sort in number order up
    // to file299.txt. 300 files are enough to make every kind of view scroll at the sizes used
    // here.
    for (int i = 0; i < 300; ++i) {
        QFile f(m_many + QStringLiteral("/file%1.txt").arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
}

// The view is released before its model, and the service last, while the application object still
// exists.
void TestItemViews::cleanupTestCase()
{
    m_view.reset();
    m_model.reset();
    m_service.reset();
}

// Builds a model for the folder and runs the event loop until the listing is reported. The result
// is null if nothing arrives within 20 seconds, so callers must check it.
std::unique_ptr<Model> TestItemViews::listed(const QString& folder, Model::Mode mode)
{
    auto model = std::make_unique<Model>(mode, ModelFilter::AllEntries);
    // The spy has to exist before rebuild starts. wait() then counts just the signals that arrive
    // while it runs, so this relies on dirListed coming from the event loop and not from inside
    // rebuild.
    QSignalSpy spy(model.get(), &Model::dirListed);
    model->rebuild(VFS::ptr()->entry(folder));
    if (!spy.wait(20000))
        return nullptr;
    return model;
}

// The fixture keeps ownership of the view and the model. The returned pointer is valid until the
// next call or cleanupTestCase, and it is null when the listing or the window activation fails.
QAbstractItemView* TestItemViews::shownView(Kind kind, const QString& folder, QSize size)
{
    // The old view must go first, because the assignment below destroys the model it still shows.
    m_view.reset();
    m_model = listed(folder, modeOf(kind));
    if (!m_model)
        return nullptr;
    m_view.reset(makeView(kind, &m_signals));
    // Extended selection lets Ctrl+A and the rubber band select several rows in one go.
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setModel(m_model.get());
    m_view->resize(size);
    m_view->show();
    // Key events and the active highlight colour need an active window, so being merely exposed
    // would not do.
    if (!QTest::qWaitForWindowActive(m_view.get()))
        return nullptr;
    m_view->setFocus();
    return m_view.get();
}

// Searches the top-level rows by the text of column 0. The result is -1 if the name is missing,
// and model->index(-1, 0) is then an invalid index.
int TestItemViews::rowOf(const QAbstractItemModel* model, const QString& name) const
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toString() == name)
            return row;
    }
    return -1;
}

void TestItemViews::contextMenu_data()
{
    QTest::addColumn<int>("kind");
    // An empty string means free space beside the items and "c.txt" the item itself. For the
    // table, "c.txt/1" means the content in column 1, and "c.txt/rest" the blank part of the name
    // cell.
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("selectedBefore");
    // Names: the selection afterwards, the current item and the items of
    // the request; "" for none.
    QTest::addColumn<QStringList>("selectedAfter");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("requested");

    const QStringList ab{QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    const QStringList a{QStringLiteral("a.txt")};
    const QStringList c{QStringLiteral("c.txt")};
    for (Kind kind : {List, Icon, Table}) {
        const char* name = kind == List ? "list" : kind == Icon ? "icon" : "table";
        // A right click outside the selection moves it: with a.txt selected, a click on c.txt
        // leaves c.txt alone selected, current and requested.
        QTest::addRow("%s: unselected item", name)
            << int(kind) << QStringLiteral("c.txt") << a << c << QStringLiteral("c.txt") << c;
        // The table's request holds every column of the selected rows.
        QTest::addRow("%s: one of a multiple selection", name)
            << int(kind) << QStringLiteral("b.txt") << ab << ab << QStringLiteral("b.txt") << ab;
        QTest::addRow("%s: empty space", name)
            << int(kind) << QString() << ab << QStringList() << QString() << QStringList();
    }
    // Blank space inside a cell counts as empty space, so the selection and the current item are
    // cleared although indexAt would find a row there.
    QTest::addRow("table: empty part of a cell")
        << int(Table) << QStringLiteral("c.txt/rest") << a << QStringList() << QString()
        << QStringList();
    // Content in column 1 stands for its whole row, so the expected names equal those of a click
    // on the name.
    QTest::addRow("table: content of another column")
        << int(Table) << QStringLiteral("c.txt/1") << a << c << QStringLiteral("c.txt") << c;
}

// Sets up a selection, finds a point of the wanted sort, right-clicks there and compares the
// request, the selection and the current item with the row's expectations.
void TestItemViews::contextMenu()
{
    QFETCH(int, kind);
    QFETCH(QString, where);
    QFETCH(QStringList, selectedBefore);
    QFETCH(QStringList, selectedAfter);
    QFETCH(QString, current);
    QFETCH(QStringList, requested);

    QAbstractItemView* view = shownView(Kind(kind), m_small);
    QVERIFY(view);
    auto* table = qobject_cast<TableView*>(view);
    // Fixed widths leave the short names room beside them in column 0 and give column 1 enough
    // space to show its content.
    if (table) {
        table->header()->resizeSection(0, 250);
        table->header()->resizeSection(1, 150);
    }
    const QAbstractItemModel* model = view->model();
    for (const QString& name : selectedBefore)
        view->selectionModel()->select(model->index(rowOf(model, name), 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // NoUpdate moves the current item without touching the selection just made. first() needs a
    // non-empty list, so each data row must name at least one selected item.
    view->selectionModel()->setCurrentIndex(model->index(rowOf(model, selectedBefore.first()), 0),
                                            QItemSelectionModel::NoUpdate);

    QPoint pos;
    if (where.isEmpty()) {
        pos = QPoint(view->viewport()->width() - 5, view->viewport()->height() - 5);
        QVERIFY(!view->indexAt(pos).isValid());
    } else {
        const QStringList parts = where.split(QLatin1Char('/'));
        const int row = rowOf(model, parts.at(0));
        QVERIFY(row >= 0);
        // Just "/1" leads to column 1; "/rest" stays in the name column.
        const int column = parts.size() > 1 && parts.at(1) == QLatin1String("1") ? 1 : 0;
        const QModelIndex index = model->index(row, column);
        const QRect cell = view->visualRect(index);
        pos = cell.center();
        // In the table the cell centre may be blank, so a scan from left to right looks for a
        // suitable point. List and icon views use the centre as it is.
        if (table) {
            // The first position over the content, or the last one beside it.
            bool found = false;
            for (int x = cell.left(); x <= cell.right() && !found; ++x) {
                const QPoint p(x, cell.center().y());
                const bool over = isOverItemContent(view, p, index);
                if (parts.size() > 1 && parts.at(1) == QLatin1String("rest") && !over) {
                    // The first x beside the content only triggers the try; the point used lies 2
                    // pixels inside the right edge. With right() at 249 that is x = 247, accepted
                    // if it is beside the content too, otherwise the scan goes on.
                    pos = QPoint(cell.right() - 2, cell.center().y());
                    found = !isOverItemContent(view, pos, index);
                } else if (parts.size() == 1 || parts.at(1) == QLatin1String("1")) {
                    if (over) {
                        // Two pixels further in keeps the click off the very edge of the content,
                        // and qMin keeps it within a narrow cell.
                        pos = QPoint(qMin(x + 2, cell.right()), cell.center().y());
                        found = true;
                    }
                }
            }
            QVERIFY(found);
        }
    }

    // The spy starts after the selection is set up, so it records just what the click causes.
    QSignalSpy requests(&m_signals, &ViewSignalsObject::customPopupContextMenuRequested);
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, pos);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, pos);
    // QTest sends mouse events straight to the widget, and the window system adds no context menu
    // event. It is sent by hand if press and release brought no request; sending it regardless
    // could give two requests where exactly one is expected.
    if (requests.isEmpty()) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->viewport()->mapToGlobal(pos));
        QApplication::sendEvent(view->viewport(), &event);
    }
    QCOMPARE(requests.count(), 1);
    // The request carries the point in viewport coordinates, not global ones.
    QCOMPARE(requests.at(0).at(0).toPoint(), pos);

    // Indexes of several columns fold into one name per row, and sorting makes the comparison
    // independent of selection order. Two table rows with all their columns thus give a.txt and
    // b.txt. An invalid index would give an empty name, so an empty expectation also demands an
    // empty list.
    auto namesOf = [&](const QModelIndexList& indexes) {
        QStringList names;
        for (const QModelIndex& index : indexes) {
            const QString name = index.sibling(index.row(), 0).data().toString();
            if (!names.contains(name))
                names << name;
        }
        names.sort();
        return names;
    };
    const QModelIndexList list = requests.at(0).at(1).value<QModelIndexList>();
    QCOMPARE(namesOf(list), requested);
    // A single row is requested through its name column, even when the click was on column 1.
    if (table && requested.size() == 1)
        QCOMPARE(list.at(0).column(), 0);
    if (table && requested.size() > 1)
        QCOMPARE(list.size(), requested.size() * model->columnCount());
    QCOMPARE(namesOf(view->selectionModel()->selectedIndexes()), selectedAfter);
    QCOMPARE(view->currentIndex().isValid() ? view->currentIndex().data().toString() : QString(),
             current);
}

// The tree differs from the other views: a right press marks the row under the pointer while the
// menu runs and leaves selection and current item alone.
void TestItemViews::treeRightPress()
{
    auto* view = static_cast<TreeView*>(shownView(Tree, m_small));
    QVERIFY(view);
    const QAbstractItemModel* model = view->model();
    const QModelIndex a = model->index(rowOf(model, QStringLiteral("a.txt")), 0);
    const QModelIndex c = model->index(rowOf(model, QStringLiteral("c.txt")), 0);
    view->setCurrentIndex(a);
    const QColor highlight = view->palette().color(QPalette::Active, QPalette::Highlight);
    // Grabs the viewport afresh on each call and reads the pixel one step inside the row's
    // top-left corner, where the background shows instead of the icon or text.
    auto rowColour = [&](const QModelIndex& index) {
        const QRect rect = view->visualRect(index);
        return view->viewport()->grab().toImage().pixelColor(rect.left() + 1, rect.top() + 1);
    };
    QVERIFY(rowColour(a) == highlight);
    QVERIFY(rowColour(c) != highlight);

    // While the menu runs, the row under the pointer is painted as the
    // selected one and the selection is not.
    bool checked = false;
    // The slot runs inside the mouse press below, so it sees the view as it is while the menu is
    // open. A failing check merely leaves the lambda; checked then stays false and the QVERIFY
    // after the press ends the test.
    connect(&m_signals, &ViewSignalsObject::customPopupContextMenuRequested, this,
            [&](QPoint, const QModelIndexList& indexes) {
                QCOMPARE(indexes, QModelIndexList{c});
                QCOMPARE(view->contextMenuIndex(), QModelIndex(c));
                QVERIFY(!view->isSelectionShown());
                QCOMPARE(rowColour(c), highlight);
                QVERIFY(rowColour(a) != highlight);
                checked = true;
            });
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, view->visualRect(c).center());
    // The lambda refers to locals of this function and expects c.txt, so it must be gone before
    // the later presses and before the function ends.
    disconnect(&m_signals, &ViewSignalsObject::customPopupContextMenuRequested, this, nullptr);
    QVERIFY(checked);
    QCOMPARE(view->selectionModel()->selectedIndexes(), QModelIndexList{a});
    QCOMPARE(view->currentIndex(), a);
    QVERIFY(!view->contextMenuIndex().isValid());
    QVERIFY(view->isSelectionShown());
    QCOMPARE(rowColour(a), highlight);

    // Over the selection the request carries the selection; below the rows
    // one invalid index.
    QSignalSpy requests(&m_signals, &ViewSignalsObject::customPopupContextMenuRequested);
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, view->visualRect(a).center());
    // The point lies 3 pixels above the bottom edge, below the few rows of the small folder.
    QTest::mousePress(view->viewport(), Qt::RightButton, {},
                      QPoint(5, view->viewport()->height() - 3));
    QCOMPARE(requests.count(), 2);
    QCOMPARE(requests.at(0).at(1).value<QModelIndexList>(), QModelIndexList{a});
    const QModelIndexList none = requests.at(1).at(1).value<QModelIndexList>();
    // Here empty space is one invalid index, while the other views send an empty list in
    // contextMenu.
    QCOMPARE(none.size(), 1);
    QVERIFY(!none.at(0).isValid());
    QCOMPARE(view->selectionModel()->selectedIndexes(), QModelIndexList{a});
}

// Selecting a folder in the tree asks to open it; selecting a file does not. The spy watches the
// shared signals object, so its count runs on through the whole test.
void TestItemViews::treeOpensBySelection()
{
    auto* view = static_cast<TreeView*>(shownView(Tree, m_small));
    QVERIFY(view);
    const QAbstractItemModel* model = view->model();
    const QModelIndex folder = model->index(rowOf(model, QStringLiteral("folder1")), 0);
    const QModelIndex file = model->index(rowOf(model, QStringLiteral("a.txt")), 0);
    QSignalSpy opens(&m_signals, &ViewSignalsObject::openActionRequested);

    view->selectionModel()->select(file, QItemSelectionModel::ClearAndSelect);
    QCOMPARE(opens.count(), 0);
    view->selectionModel()->select(folder, QItemSelectionModel::ClearAndSelect);
    QCOMPARE(opens.count(), 1);
    QCOMPARE(opens.at(0).at(0).value<QModelIndexList>(), QModelIndexList{folder});
    // Select without Clear adds the file while folder1 stays selected. The folder must not be
    // opened a second time for that, so the count stays at 1.
    view->selectionModel()->select(file, QItemSelectionModel::Select);
    QCOMPARE(opens.count(), 1);
    // Only the view is blocked, not its selection model, so the selection really moves to folder2.
    // A blocked view is still expected to request no opening.
    view->blockSignals(true);
    view->selectionModel()->select(model->index(rowOf(model, QStringLiteral("folder2")), 0),
                                   QItemSelectionModel::ClearAndSelect);
    view->blockSignals(false);
    QCOMPARE(opens.count(), 1);
}

void TestItemViews::keys_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opens");
    for (Kind kind : {List, Icon, Table, Tree}) {
        const char* name =
            kind == List ? "list" : kind == Icon ? "icon" : kind == Table ? "table" : "tree";
        // Return and Enter open in list, icon and table views; the tree opens by selection instead
        // and must ignore both keys.
        QTest::addRow("%s: Return", name) << int(kind) << int(Qt::Key_Return) << (kind != Tree);
        QTest::addRow("%s: Enter", name) << int(kind) << int(Qt::Key_Enter) << (kind != Tree);
    }
}

void TestItemViews::keys()
{
    QFETCH(int, kind);
    QFETCH(int, key);
    QFETCH(bool, opens);
    QAbstractItemView* view = shownView(Kind(kind), m_small);
    QVERIFY(view);
    const QAbstractItemModel* model = view->model();
    const QModelIndex b = model->index(rowOf(model, QStringLiteral("b.txt")), 0);
    view->selectionModel()->select(b, QItemSelectionModel::ClearAndSelect
                                          | QItemSelectionModel::Rows);
    // Created after the selection is made, so a request caused by selecting would not be counted
    // as one from the key.
    QSignalSpy opensSpy(&m_signals, &ViewSignalsObject::openActionRequested);
    // A real keypad Enter arrives with KeypadModifier, so the test sends it that way; a handler
    // that demands no modifiers would miss it.
    const Qt::KeyboardModifiers keypad = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
    QTest::keyClick(view, Qt::Key(key), keypad);
    QCOMPARE(opensSpy.count(), opens ? 1 : 0);
    if (opens) {
        const QModelIndexList indexes = opensSpy.at(0).at(0).value<QModelIndexList>();
        QVERIFY(!indexes.isEmpty());
        // The table may pass several columns of the selected row, so the rows are compared and not
        // the number of indexes.
        for (const QModelIndex& index : indexes)
            QCOMPARE(index.row(), b.row());
    }

    // Ctrl+A selects every item.
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    // selectedRows counts a row when its columns are all selected, which suits the table as well
    // as the views with one column.
    QTRY_COMPARE(view->selectionModel()->selectedRows().size(), model->rowCount());
}

// These four rows also feed currentKeptInSight and dragAndDrop.
void TestItemViews::ctrlWheel_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("list") << int(List);
    QTest::newRow("icon") << int(Icon);
    QTest::newRow("table") << int(Table);
    QTest::newRow("tree") << int(Tree);
}

void TestItemViews::ctrlWheel()
{
    QFETCH(int, kind);
    QAbstractItemView* view = shownView(Kind(kind), m_many, QSize(300, 200));
    QVERIFY(view);
    // The list view lays its items out sideways and scrolls horizontally; the other three scroll
    // vertically.
    QScrollBar* bar = kind == List ? view->horizontalScrollBar() : view->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    const int before = bar->value();
    const QPoint pos = view->viewport()->rect().center();
    // An angle delta of -120 is one notch downwards. The event must come back unaccepted with Ctrl
    // held, so that a parent can still use it, and the bar must not move.
    QWheelEvent ctrl(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &ctrl);
    QVERIFY(!ctrl.isAccepted());
    QCOMPARE(bar->value(), before);
    // Without Ctrl the same wheel scrolls.
    QWheelEvent plain(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &plain);
    QVERIFY(bar->value() > before);
}

void TestItemViews::listWheelScrollsSideways()
{
    QAbstractItemView* view = shownView(List, m_many, QSize(300, 200));
    QVERIFY(view);
    QTRY_VERIFY(view->horizontalScrollBar()->maximum() > 0);
    // With no vertical range at all, the movement below can come only from turning the vertical
    // wheel into sideways scrolling.
    QCOMPARE(view->verticalScrollBar()->maximum(), 0);
    const QPoint pos = view->viewport()->rect().center();
    QWheelEvent down(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &down);
    QVERIFY(view->horizontalScrollBar()->value() > 0);
    // The position after the first notch is above zero, so the notch upwards has room to go back.
    const int after = view->horizontalScrollBar()->value();
    QWheelEvent up(pos, view->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &up);
    QVERIFY(view->horizontalScrollBar()->value() < after);
}

void TestItemViews::iconGrid_data()
{
    QTest::addColumn<int>("viewportWidth");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("barAsNeeded");
    QTest::addColumn<bool>("frameOnly");
    // Grid width is the available width divided by the number of whole cells that fit, and the
    // offset is half of what remains, rounded down.
    QTest::addColumn<int>("gridWidth");
    QTest::addColumn<int>("offset");

    // The offscreen screen has 100 dpi: 50 scaled pixels are 52, the cell of
    // 32-pixel icons 84 wide. Available = width - 2 * 2 (frame hint) - 14
    // (bar) - 1.
    QTest::newRow("spread, even") << 400 << 32 << 300 << true << false << 96 << 0;
    // One pixel more leaves 386: four columns of 96 with 2 left over, so the offset is 1.
    QTest::newRow("spread, odd rest") << 401 << 32 << 300 << true << false << 96 << 1;
    // Three items do not fill the four columns, so the cells keep their plain 84 and are not
    // spread.
    QTest::newRow("less than a row") << 401 << 32 << 3 << true << false << 84 << 0;
    QTest::newRow("exactly a row") << 401 << 32 << 4 << true << false << 96 << 1;
    // Without a bar just 1 is taken off: 400 / 4 gives 100 with no rest.
    QTest::newRow("no bar") << 401 << 32 << 300 << false << false << 100 << 0;
    // The hint takes off another 4 for the frame: 382 / 4 gives 95 with 2 left over.
    QTest::newRow("frame only around contents") << 401 << 32 << 300 << true << true << 95 << 1;
    // Icons of 64 need cells of 116. Three fit into 386, and 386 / 3 gives 128 with 2 left over.
    QTest::newRow("large icons") << 401 << 64 << 300 << true << false << 128 << 1;
    // 100 - 15 leaves 85, less than one cell of 116, so the cell keeps its plain width and no
    // offset is added.
    QTest::newRow("no column fits") << 100 << 64 << 300 << true << false << 116 << 0;
}

void TestItemViews::iconGrid()
{
    QFETCH(int, viewportWidth);
    QFETCH(int, icon);
    QFETCH(int, rows);
    QFETCH(bool, barAsNeeded);
    QFETCH(bool, frameOnly);
    QFETCH(int, gridWidth);
    QFETCH(int, offset);
    // The expected widths rest on 52 scaled pixels, so a different screen resolution shows up here
    // and not as a puzzling grid width later.
    QCOMPARE(int(wrenDpiScaled(50.0)), 52);

    QStandardItemModel model;
    for (int i = 0; i < rows; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("item %1").arg(i)));
    // setStyle does not take ownership. Model and style are declared before the view so that they
    // outlive it.
    GridStyle style(frameOnly);
    CountingIconView view(&m_signals);
    view.setStyle(&style);
    view.setVerticalScrollBarPolicy(barAsNeeded ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    view.setModel(&model);
    view.setIconSize(icon);
    view.resize(viewportWidth + 100, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The viewport width follows from the view's width less frame and bar, so the view is resized
    // by the missing difference. At 500 with a viewport of 482, a target of 400 gives 500 + 400 -
    // 482 = 418. A bar that comes or goes changes the difference, hence up to five rounds.
    for (int i = 0; i < 5 && view.viewport()->width() != viewportWidth; ++i) {
        view.resize(view.width() + viewportWidth - view.viewport()->width(), 300);
        QApplication::processEvents();
    }
    QCOMPARE(view.viewport()->width(), viewportWidth);
    view.updateGridSize();
    // The cell height is the icon, two lines of text and 10 pixels.
    QCOMPARE(view.gridSize(), QSize(gridWidth, icon + 2 * view.fontMetrics().height() + 10));
    QCOMPARE(view.gridOffset(), offset);
    const QModelIndex first = model.index(0, 0);
    QCOMPARE(view.visualRect(first), view.plainRect(first).translated(offset, 0));
}

// Setting a grid size makes a list view lay out all its items again, so updateGridSize must leave
// an equal size alone.
void TestItemViews::gridSetOnlyWhenChanged()
{
    QStandardItemModel model;
    for (int i = 0; i < 50; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("item %1").arg(i)));
    CountingIconView view(&m_signals);
    view.setModel(&model);
    view.setIconSize(32);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY(view.layouts > 0);
    // Pending events are worked off before the baseline is taken, or a late first layout would be
    // counted against the calls below.
    QApplication::processEvents();
    const int layouts = view.layouts;
    const QSize grid = view.gridSize();
    view.updateGridSize();
    view.updateGridSize();
    QApplication::processEvents();
    QCOMPARE(view.gridSize(), grid);
    QCOMPARE(view.layouts, layouts);
    // Called through the base class, the new icon size must still reach the grid: its size changes
    // at once, while the layout may follow from the event loop.
    static_cast<ListAndIconView&>(view).setIconSize(64);
    QVERIFY(view.gridSize() != grid);
    QTRY_VERIFY(view.layouts > layouts);
}

void TestItemViews::currentKeptInSight_data()
{
    ctrlWheel_data();
}

// After the user has scrolled away, a resize must bring the current item back into view.
void TestItemViews::currentKeptInSight()
{
    QFETCH(int, kind);
    QAbstractItemView* view = shownView(Kind(kind), m_many, QSize(400, 300));
    QVERIFY(view);
    const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
    view->setCurrentIndex(last);
    // Lets scrolling caused by the new current item finish first, so it cannot undo the move to
    // the start below.
    QApplication::processEvents();
    // Both bars are reset because the list scrolls sideways and the others downwards. The check
    // that follows makes sure the item is really out of sight before the resize.
    view->horizontalScrollBar()->setValue(0);
    view->verticalScrollBar()->setValue(0);
    QVERIFY(!view->viewport()->rect().contains(view->visualRect(last).center()));
    view->resize(380, 280);
    QTRY_VERIFY(view->viewport()->rect().contains(view->visualRect(last).center()));
}

void TestItemViews::selectedEntries()
{
    QAbstractItemView* view = shownView(Table, m_small);
    QVERIFY(view);
    const QAbstractItemModel* model = view->model();
    const int b = rowOf(model, QStringLiteral("b.txt"));
    const int c = rowOf(model, QStringLiteral("c.txt"));
    // c.txt is selected before b.txt, and the entries are expected in that order and not in row
    // order.
    view->selectionModel()->select(model->index(c, 0), QItemSelectionModel::Select);
    view->selectionModel()->select(model->index(b, 0), QItemSelectionModel::Select);
    const EntryList entries = selectedEntriesOfView(view);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0), VFS::ptr()->entry(m_small + QStringLiteral("/c.txt")));
    QCOMPARE(entries.at(1), VFS::ptr()->entry(m_small + QStringLiteral("/b.txt")));
}

void TestItemViews::tableRubberBand()
{
    auto* view = static_cast<TableView*>(shownView(Table, m_many, QSize(500, 300)));
    QVERIFY(view);
    // With dragging enabled, the press beside a name has to choose between a drag and a band.
    view->setDragEnabled(true);
    view->header()->resizeSection(0, 300);
    const QAbstractItemModel* model = view->model();
    QWidget* viewport = view->viewport();
    // Builds the events by hand so that a move can carry the held button in buttons. A move has no
    // button of its own, and after a release the held state is empty.
    auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    // A press beside the name of row 2 and a drag down to row 6 select with
    // a band instead of dragging the row.
    const QRect cell2 = view->visualRect(model->index(2, 0));
    const QPoint start(cell2.right() - 5, cell2.center().y());
    QVERIFY(!isOverItemContent(view, start, model->index(2, 0)));
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    const QRect cell6 = view->visualRect(model->index(6, 0));
    const QPoint end(cell6.right() - 40, cell6.center().y());
    // 20 pixels exceed the usual drag start distance of 10, so a view that wanted to drag the row
    // would begin here.
    send(QEvent::MouseMove, start + QPoint(0, 20), Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::LeftButton);
    // The content offset: how far row 0 lies above the viewport.
    auto contentOffset = [&] { return -view->visualRect(model->index(0, 0)).top(); };
    const int offset = contentOffset();
    // The band is kept in content coordinates: the viewport rectangle moved down by the scrolled
    // height. The end lies left of the start, 40 against 5 pixels from the right edge, so
    // normalized() swaps the sides.
    QCOMPARE(view->rubberBand(), QRect(start, end).normalized().translated(0, offset));
    // Rows 2 to 6 inclusive make five.
    QCOMPARE(view->selectionModel()->selectedRows().size(), 5);

    // Scrolling leaves the band where it is in the content.
    const QRect band = view->rubberBand();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 3);
    // Shows that the content really moved; otherwise an unchanged band would prove nothing.
    QVERIFY(contentOffset() != offset);
    QCOMPARE(view->rubberBand(), band);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    QVERIFY(view->rubberBand().isNull());

    // A press on a name drags nothing here, and draws no band.
    const QRect name = view->visualRect(model->index(10, 0));
    const QPoint onName(name.left() + 30, name.center().y());
    QVERIFY(isOverItemContent(view, onName, model->index(10, 0)));
    send(QEvent::MouseButtonPress, onName, Qt::LeftButton);
    // 3 pixels stay below the drag start distance, so no drag begins and its nested event loop
    // cannot hold up the test.
    send(QEvent::MouseMove, onName + QPoint(0, 3), Qt::LeftButton);
    QVERIFY(view->rubberBand().isNull());
    send(QEvent::MouseButtonRelease, onName + QPoint(0, 3), Qt::NoButton);
}

void TestItemViews::dragAndDrop_data()
{
    ctrlWheel_data();
}

void TestItemViews::dragAndDrop()
{
    // Every view drags and takes drops through its own helper.
    QFETCH(int, kind);
    // Neither model nor window is needed, as the helper and the drop mode are expected right after
    // construction.
    std::unique_ptr<QAbstractItemView> view(makeView(Kind(kind), &m_signals));
    // Only direct children count, so the helper must have the view itself as its parent, and there
    // must be exactly one.
    QCOMPARE(view->findChildren<DragAndDropHelper*>(QString(), Qt::FindDirectChildrenOnly).size(),
             1);
    QCOMPARE(view->dragDropMode(), QAbstractItemView::DragDrop);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc file has
// to be included after it.
QTEST_MAIN(TestItemViews)
#include "tst_itemviews.moc"
