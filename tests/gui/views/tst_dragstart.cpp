// Drags out of item views: what is dragged, the picture of one item and the
// grid of several, and the follow-up of a move. Runs once more at QT_SCALE_FACTOR=2.

#include "runtime/clipboard.h"
#include "views/draganddrophelper.h"
#include "fakevfsservice.h"
#include "models/model.h"
#include "models/modelfilter.h"
#include "views/thumbnailitemdelegate.h"
#include "views/viewsignalsobject.h"
#include "vfs.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// Gives item k its own colour: the hue steps by 37 degrees, which shares no factor with 360, so
// hues repeat only after 360 items. The value moves too, between 128 and 255. Item 10, for
// example, gets hue 370 % 360 = 10 and value 128 + 110 = 238.
QColor colourOf(int k)
{
    return QColor::fromHsv((k * 37) % 360, 255, 128 + (k * 11) % 128).toRgb();
}

// The pixmap is larger than the biggest icon asked for here, 48 logical or 96 device pixels at
// scale 2. QIcon scales a pixmap down but not up, so a smaller one would leave part of a cell
// empty.
QIcon solidIcon(const QColor& colour)
{
    QPixmap pixmap(128, 128);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// A view that starts its drags as the system's item views do.
class DragView : public QListView
{
public:
    DragView() { setSelectionMode(QAbstractItemView::ExtendedSelection); }
    // Set by each test after the view exists, because the helper takes the view in its
    // constructor. It must be set before the view can start a drag, as startDrag uses it directly.
    DragAndDropHelper* helper = nullptr;
    // Makes the protected viewOptions() reachable, so that a test can pass execDrag the same
    // options that startDrag would.
    QStyleOptionViewItem options() const { return viewOptions(); }

protected:
    void startDrag(Qt::DropActions supportedActions) override
    {
        helper->execDrag(supportedActions, viewOptions());
    }
};

// Values copied out of a QDrag, so that they outlive it; captureDrag deletes the drag before it
// returns.
struct Captured
{
    // Tells a drag without a picture from no drag at all; in both cases pixmap is null.
    bool started = false;
    QPixmap pixmap;
    QStringList formats;
    QByteArray uris;
    QObject* source = nullptr;
};

// Runs start, which may begin a drag from view. The offscreen platform ends
// a drag at once; the drag object stays until the event loop deletes it.
Captured captureDrag(QAbstractItemView* view, const std::function<void()>& start)
{
    Captured captured;
    start();
    // QDrag makes its source its parent, so a drag started from the view is found among the view's
    // children.
    auto* drag = view->findChild<QDrag*>();
    if (!drag)
        return captured;
    captured.started = true;
    captured.pixmap = drag->pixmap();
    // The QDrag owns its mime data, so the formats and the bytes are read before the drag is
    // deleted.
    captured.formats = drag->mimeData()->formats();
    captured.uris = drag->mimeData()->data(QStringLiteral("text/uri-list"));
    captured.source = drag->source();
    // Deleted here instead of waiting for the event loop, so that a later capture on the same view
    // cannot find this drag again. Qt drops pending events of a deleted object, so the deferred
    // deletion does not run a second time.
    delete drag;
    return captured;
}

// Creates an empty file, or empties an existing one; the QFile destructor closes it on return.
// False means that it could not be opened.
bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

class TestDragStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void stack_data();
    void stack();
    void singleItem();
    void outOfSight();
    void nothingToDrag();
    void clearOrRemove();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    std::unique_ptr<Model> listed(const Entry& root, bool dotDot = false);

    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    QString m_root;
};

void TestDragStart::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Symbolic links in the temporary path are resolved once here, so that the paths built by
    // path() start from the real location.
    m_root = QDir(m_dir.path()).canonicalPath();
    QVERIFY(QDir(m_root).mkpath(QStringLiteral("sub")));
    for (const char* file : {"a", "b", "c"})
        QVERIFY(makeFile(path(QLatin1String(file))));
    // The fake service has to be running before VFS::ptr() is first asked for below.
    m_service = std::make_unique<FakeVfsService>();
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    // Registered under this exact spelling, because Qt looks up the types of signal arguments by
    // name.
    qRegisterMetaType<Qt::DropActions>("Qt::DropActions");
}

void TestDragStart::cleanupTestCase()
{
    // Members are destroyed in reverse order of declaration, so without this reset m_dir would
    // delete its folder while the service still existed.
    m_service.reset();
}

// Builds a model and blocks until root has been listed. Returns null when no listing arrives
// within 20 seconds, so callers check the pointer before use.
std::unique_ptr<Model> TestDragStart::listed(const Entry& root, bool dotDot)
{
    auto model = std::make_unique<Model>(Model::ListViewMode, ModelFilter::AllEntries);
    model->setShowDotDot(dotDot);
    // wait() below counts only signals emitted after it is called, so this relies on dirListed
    // arriving through the event loop and not from inside rebuild().
    QSignalSpy spy(model.get(), &Model::dirListed);
    model->rebuild(root);
    if (!spy.wait(20000))
        return nullptr;
    return model;
}

void TestDragStart::stack_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("iconSize");
    QTest::addColumn<int>("columns");

    // The counts sit on both sides of each change of size. Four columns of 32 would take 4 * 32 +
    // 3 * 2 = 134 pixels, over 128, so 10 items go straight to five columns of 22. Likewise six
    // columns of 22 would take 142. With 50 items the last one has no cell, as 7 * 7 = 49.
    const int rows[][3] = {{2, 48, 2},  {3, 48, 2},  {4, 48, 2},  {5, 32, 3},  {9, 32, 3},
                           {10, 22, 5}, {25, 22, 5}, {26, 16, 7}, {50, 16, 7}};
    for (const auto& row : rows)
        QTest::addRow("%d items", row[0]) << row[0] << row[1] << row[2];
}

// The grid: icons in rows, two pixels apart, shrinking until they fit in
// 128 x 128; the grid keeps its size whatever the count.
void TestDragStart::stack()
{
    QFETCH(int, count);
    QFETCH(int, iconSize);
    QFETCH(int, columns);

    QStandardItemModel model;
    for (int k = 0; k < count; ++k)
        model.appendRow(new QStandardItem(solidIcon(colourOf(k)), QString::number(k)));
    DragView view;
    view.setModel(&model);
    view.resize(300, 300);
    ViewSignalsObject signalsObject;
    view.helper = new DragAndDropHelper(&view, &signalsObject, {});
    view.selectAll();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    // Calls the helper directly, so that no mouse movement has to be simulated to begin the drag.
    const Captured captured = captureDrag(&view, [&] {
        view.helper->execDrag(Qt::CopyAction | Qt::MoveAction, view.options());
    });
    QVERIFY(captured.started);
    QCOMPARE(captured.source, &view);
    // This format is written by QStandardItemModel itself, which shows that the drag carries the
    // mime data of the model.
    QVERIFY(captured.formats.contains(QStringLiteral("application/x-qstandarditemmodeldatalist")));

    const qreal dpr = view.devicePixelRatioF();
    // Columns times the icon size plus the gaps between them: three columns of 32 give 96 + 4 =
    // 100.
    const int side = columns * iconSize + (columns - 1) * 2;
    const QPixmap& pixmap = captured.pixmap;
    QCOMPARE(pixmap.devicePixelRatio(), dpr);
    QCOMPARE(pixmap.size(), QSize(int(side * dpr), int(side * dpr)));
    // Checks the side against written-out numbers too, so that a wrong table row cannot pass
    // merely by agreeing with the formula above.
    QCOMPARE(side, QList<int>({98, 100, 118, 124}).at(iconSize == 48 ? 0 : iconSize == 32 ? 1
                                                                      : iconSize == 22 ? 2 : 3));

    const QImage image = pixmap.toImage();
    // Walks the whole grid, including cells beyond the last item, which have to be transparent.
    for (int cell = 0; cell < columns * columns; ++cell) {
        // A cell starts every iconSize + 2 pixels: with three columns of 32, cell 4 is in column 1
        // of row 1 and starts at (34, 34).
        const int x = (iconSize + 2) * (cell % columns);
        const int y = (iconSize + 2) * (cell / columns);
        // Reads the device pixel at the middle of a logical one: px 10 becomes 10 at scale 1 and
        // 21 at scale 2.
        const auto at = [&](int px, int py) {
            return image.pixelColor(int((px + 0.5) * dpr), int((py + 0.5) * dpr));
        };
        if (cell < count) {
            QCOMPARE(at(x + iconSize / 2, y + iconSize / 2).rgb(), colourOf(cell).rgb());
            // The last pixel of the cell as well as its centre, so that an icon drawn too small or
            // shifted is noticed.
            QCOMPARE(at(x + iconSize - 1, y + iconSize - 1).rgb(), colourOf(cell).rgb());
        } else {
            QCOMPARE(at(x + iconSize / 2, y + iconSize / 2).alpha(), 0);
        }
        // The gap between icons stays clear.
        if (cell % columns != columns - 1)
            QCOMPARE(at(x + iconSize, y + iconSize / 2).alpha(), 0);
    }
}

// One item: drawn by its delegate, not selected, without the left margin,
// in a one-pixel frame on the Base colour.
void TestDragStart::singleItem()
{
    const std::unique_ptr<Model> model = listed(VFS::ptr()->entry(m_root));
    QVERIFY(model);
    DragView view;
    view.setModel(model.get());
    QPalette palette = view.palette();
    // Two unusual colours that the pixel checks below can tell apart from each other and from the
    // black frame.
    palette.setColor(QPalette::Base, QColor(0x20, 0x40, 0x60));
    palette.setColor(QPalette::Highlight, QColor(0xff, 0x00, 0x00));
    view.setPalette(palette);
    auto* delegate = new ThumbnailItemDelegate(&view);
    // A margin wide enough to show in the picture's width if the helper failed to leave it out.
    delegate->setLeftMargin(20);
    view.setItemDelegate(delegate);
    view.resize(400, 300);
    ViewSignalsObject signalsObject;
    view.helper = new DragAndDropHelper(&view, &signalsObject, {delegate});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QModelIndex index = model->indexOfEntry(VFS::ptr()->entry(path(QStringLiteral("b"))));
    QVERIFY(index.isValid());
    // The item is selected in the view, so a picture painted with the view's own state would show
    // the highlight.
    view.selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);

    const Captured captured = captureDrag(&view, [&] {
        view.helper->execDrag(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, view.options());
    });
    QVERIFY(captured.started);
    // The uri-list alone, placed in fresh mime data, has to lead back to the dragged entry without
    // help from any other format.
    QMimeData dragged;
    dragged.setData(QStringLiteral("text/uri-list"), captured.uris);
    QCOMPARE(Clipboard::ptr()->dropEntries(&dragged),
             EntryList(Clipboard::compatibleEntry(VFS::ptr()->entry(path(QStringLiteral("b"))))));

    QStyleOptionViewItem option = view.options();
    // State_Small makes the delegate leave out its left margin. The hint taken with it is the
    // content size of the picture, and the comparison below proves that clearing the flag adds
    // exactly the 20 pixels.
    option.state |= QStyle::State_Small;
    option.rect = QRect(QPoint(1, 1), view.visualRect(index).size());
    const QSize hint = delegate->sizeHint(option, index);
    option.state &= ~QStyle::State_Small;
    QCOMPARE(delegate->sizeHint(option, index).width(), hint.width() + 20);

    const qreal dpr = view.devicePixelRatioF();
    QCOMPARE(dpr, qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? 2.0 : 1.0);
    const QPixmap& pixmap = captured.pixmap;
    QCOMPARE(pixmap.devicePixelRatio(), dpr);
    // One logical pixel is added on each side for the frame: a hint of 100 x 40 gives 102 x 42, or
    // 204 x 84 device pixels at scale 2.
    QCOMPARE(pixmap.size(), QSize(qRound((hint.width() + 2) * dpr), qRound((hint.height() + 2) * dpr)));
    const QImage image = pixmap.toImage();
    const auto at = [&](int x, int y) {
        return image.pixelColor(int((x + 0.5) * dpr), int((y + 0.5) * dpr));
    };
    // The frame, one device pixel wide, along the top and left edges and at
    // the hint's far side.
    const auto frame = [&](int x, int y) {
        return image.pixelColor(int(x * dpr), int(y * dpr));
    };
    QCOMPARE(frame(0, hint.height() / 2), QColor(Qt::black));
    QCOMPARE(frame(hint.width() / 2, 0), QColor(Qt::black));
    QCOMPARE(frame(hint.width(), hint.height() / 2), QColor(Qt::black));
    QCOMPARE(frame(hint.width() / 2, hint.height()), QColor(Qt::black));
    // At scale 2 the second device pixel already shows the background, so the line is one device
    // pixel wide and not one logical pixel.
    if (dpr > 1)
        QCOMPARE(image.pixelColor(1, int(hint.height() / 2 * dpr)), palette.color(QPalette::Base));
    // Inside, the Base colour and no highlight anywhere.
    QCOMPARE(at(hint.width() - 2, 2), palette.color(QPalette::Base));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            QVERIFY(image.pixelColor(x, y) != palette.color(QPalette::Highlight));
    }
}

// A selected item scrolled out of sight drags without a picture.
void TestDragStart::outOfSight()
{
    QStandardItemModel model;
    for (int k = 0; k < 200; ++k)
        model.appendRow(new QStandardItem(QString::number(k)));
    DragView view;
    view.setModel(&model);
    view.resize(200, 150);
    ViewSignalsObject signalsObject;
    view.helper = new DragAndDropHelper(&view, &signalsObject, {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Selected before scrolling, as scrolling moves the viewport and leaves the selection alone.
    view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
    view.scrollToBottom();
    // Makes sure that the row really is out of view; otherwise the null picture below would prove
    // nothing.
    QVERIFY(!view.visualRect(model.index(0, 0)).intersects(view.viewport()->rect()));

    const Captured captured = captureDrag(&view, [&] {
        view.helper->execDrag(Qt::CopyAction, view.options());
    });
    QVERIFY(captured.started);
    QVERIFY(captured.pixmap.isNull());
}

// Places and ".." are not dragged: a selection of only those starts no drag.
void TestDragStart::nothingToDrag()
{
    // The first pass lists the places and selects them all, the second lists a folder with ".."
    // shown and selects that row alone.
    for (const bool places : {true, false}) {
        const std::unique_ptr<Model> model =
            places ? listed(VFS::ptr()->placesEntry()) : listed(VFS::ptr()->entry(m_root), true);
        QVERIFY(model);
        // An empty listing would start no drag either, and the test would pass without testing
        // anything.
        QVERIFY(model->rowCount() > 0);
        DragView view;
        view.setModel(model.get());
        ViewSignalsObject signalsObject;
        view.helper = new DragAndDropHelper(&view, &signalsObject, {});
        if (places) {
            view.selectAll();
            QVERIFY(!view.selectionModel()->selection().isEmpty());
        } else {
            const QModelIndex dotDot = model->index(0, 0);
            // The code above assumes that ".." is the first row, so this is checked before the row
            // is selected.
            QCOMPARE(dotDot.data().toString(), QStringLiteral(".."));
            view.selectionModel()->select(dotDot, QItemSelectionModel::ClearAndSelect);
        }
        QVERIFY(view.helper->selectedDraggableIndexes().isEmpty());
        const Captured captured = captureDrag(&view, [&] {
            view.helper->execDrag(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, view.options());
        });
        QVERIFY(!captured.started);
    }
}

// After a move: full selected rows go to removeRows, or with overwrite
// mode every selected item's values are cleared. The folder model refuses
// both.
void TestDragStart::clearOrRemove()
{
    QStandardItemModel model;
    for (const char* name : {"r0", "r1", "r2", "r3"})
        model.appendRow({new QStandardItem(QLatin1String(name)), new QStandardItem(QStringLiteral("x"))});
    QListView view;
    view.setModel(&model);
    ViewSignalsObject signalsObject;
    auto* helper = new DragAndDropHelper(&view, &signalsObject, {});
    QVERIFY(!view.dragDropOverwriteMode());
    // Both columns of rows 1 and 3 are selected, which makes them full rows. They are two separate
    // ranges, so removing one shifts the other: once row 1 is gone, old row 3 is row 2.
    QItemSelection rows;
    rows.select(model.index(1, 0), model.index(1, 1));
    rows.select(model.index(3, 0), model.index(3, 1));
    view.selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    helper->clearOrRemove();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("r0"));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("r2"));

    view.setDragDropOverwriteMode(true);
    // One cell is enough here: in overwrite mode its value is cleared and the row stays, so the
    // count is still 2.
    view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::ClearAndSelect);
    helper->clearOrRemove();
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(!model.index(0, 0).data().isValid());
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("r2"));

    const std::unique_ptr<Model> folder = listed(VFS::ptr()->entry(m_root));
    QVERIFY(folder);
    QListView folderView;
    folderView.setModel(folder.get());
    auto* folderHelper = new DragAndDropHelper(&folderView, &signalsObject, {});
    folderView.selectAll();
    // The listing was not empty when awaited, and the count is compared right after the call,
    // before the event loop can bring in changes.
    const int before = folder->rowCount();
    folderHelper->clearOrRemove();
    QCOMPARE(folder->rowCount(), before);
}

QTEST_MAIN(TestDragStart)
#include "tst_dragstart.moc"
