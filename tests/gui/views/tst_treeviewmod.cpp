// Tree view rows and branches: indentation, branch lines, the context-menu
// row, the hovered expander, presses and double clicks on expanders and the
// column size hint of large trees.

#include "views/treeviewmod.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QtTest>

using namespace Marlin;

namespace {

// Drives real tree views over small item models and checks them from outside: row geometry, the
// primitives the style is asked to draw, repaint regions and the calls a delegate receives. One
// RecordingStyle becomes the application style before the first test, and the tests that need it
// fetch it back through QApplication::style(). Its list grows with every paint, so a test clears
// it, grabs the viewport and reads it straight away. The other helpers belong to a single test
// each.
struct Drawn
{
    QStyle::PrimitiveElement element;
    QRect rect;
    QStyle::State state;
};

// Fusion, recording what the view asks it to draw, with a choice of when
// an expander toggles.
class RecordingStyle : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the style it wraps, so the created Fusion object is not
    // deleted here.
    RecordingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Only branch cells and row panels are kept; the tests look at no other primitive.
        // Rectangle and state are copied because the option lives only for this call.
        if (element == PE_IndicatorBranch || element == PE_PanelItemViewRow)
            drawn.append({element, option->rect, option->state});
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        // QTreeView compares this hint with a mouse event type to decide which event toggles an
        // expander, so the answer is a QEvent type and not a flag.
        if (hint == SH_ListViewExpand_SelectMouseType)
            return expandOnRelease ? QEvent::MouseButtonRelease : QEvent::MouseButtonPress;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
    // Mutable because drawPrimitive is const. Nothing here empties it, so records of earlier
    // paints stay until a test clears them.
    mutable QVector<Drawn> drawn;
    bool expandOnRelease = false;
};

// Records the row of each size hint request in call order, which shows how many rows the view
// measures for a column and which ones.
class CountingDelegate : public QStyledItemDelegate
{
public:
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        rows.append(index.row());
        return QStyledItemDelegate::sizeHint(option, index);
    }
    mutable QVector<int> rows;
};

// Unites the regions of all paint events of the watched widget, so a test can wait until an area
// is covered even when several events paint it piece by piece.
class PaintRecorder : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(e)->region();
        // False passes the event on, so the widget still paints itself.
        return false;
    }
    QRegion region;
};

// The view's state and its State enum are protected; this subclass makes both readable so a test
// can tell whether a drag has begun.
class StateTree : public TreeViewMod
{
public:
    using TreeViewMod::state;
    static constexpr State noState = NoState;
};

} // namespace

class TestTreeViewMod : public QObject
{
    Q_OBJECT
private:
    // A (with A1, which holds A1x) and B, without children.
    void fill(QStandardItemModel& model)
    {
        // Each appendRow hands the item to its parent or to the model, which deletes it later.
        auto* a = new QStandardItem(QStringLiteral("A"));
        auto* a1 = new QStandardItem(QStringLiteral("A1"));
        a1->appendRow(new QStandardItem(QStringLiteral("A1x")));
        a->appendRow(a1);
        model.appendRow(a);
        model.appendRow(new QStandardItem(QStringLiteral("B")));
    }

    // Holds the style only until the application takes it; empty during the tests.
    std::unique_ptr<RecordingStyle> m_style;

private Q_SLOTS:
    void initTestCase()
    {
        m_style.reset(new RecordingStyle);
        QApplication::setStyle(m_style.get());
        m_style.release(); // the application owns it now
    }

    void indentation_data()
    {
        QTest::addColumn<bool>("decorated");
        QTest::addColumn<QVector<int>>("indents"); // A, A1, A1x, B
        // One step of 20 per level plus one for the root decoration: A 1 x 20, A1 2 x 20, A1x 3 x
        // 20, B 1 x 20.
        QTest::newRow("root decorated") << true << QVector<int>{20, 40, 60, 20};
        // Without root decoration a top-level row with children still keeps one step for its
        // expander, while childless B starts at 0. Deeper rows count their depth alone, A1 1 x 20
        // and A1x 2 x 20, so A and A1 both start at 20.
        QTest::newRow("root not decorated") << false << QVector<int>{20, 20, 40, 0};
    }
    void indentation()
    {
        QFETCH(bool, decorated);
        QFETCH(QVector<int>, indents);
        QStandardItemModel model;
        fill(model);
        TreeViewMod view;
        view.setIndentation(20);
        view.setRootIsDecorated(decorated);
        view.setModel(&model);
        // Rows under a collapsed parent have an empty visualRect, so all must be open before
        // measuring.
        view.expandAll();
        view.resize(300, 200);
        const QModelIndex a = model.index(0, 0);
        const QModelIndex a1 = model.index(0, 0, a);
        const QModelIndex a1x = model.index(0, 0, a1);
        const QModelIndex b = model.index(1, 0);
        const QModelIndex rows[] = {a, a1, a1x, b};
        for (int i = 0; i < 4; ++i) {
            const QRect r = view.visualRect(rows[i]);
            QCOMPARE(r.left(), indents.at(i));
            // QRect::right() is left + width - 1, so a row that reaches the column's end stops at
            // columnWidth - 1.
            QCOMPARE(r.right(), view.columnWidth(0) - 1);
        }
    }

    void siblingLines_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::newRow("collapsed") << false;
        QTest::newRow("expanded") << true;
    }
    // B follows A in both data rows, yet A's branch may carry State_Sibling only while A is
    // expanded. B has no expander when the root is undecorated, so a collapsed A has nothing below
    // it for a line to lead to.
    void siblingLines()
    {
        QFETCH(bool, expanded);
        QStandardItemModel model;
        fill(model);
        TreeViewMod view;
        view.setRootIsDecorated(false);
        view.setModel(&model);
        view.setExpanded(model.index(0, 0), expanded);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        auto* style = static_cast<RecordingStyle*>(QApplication::style());
        // Showing the view has painted it already; without this the loop would also read those
        // records.
        style->drawn.clear();
        // grab() renders at once through the style, so the list is complete when it returns.
        view.viewport()->grab();
        const QRect rowA = view.visualRect(model.index(0, 0));
        bool found = false;
        for (const Drawn& d : style->drawn) {
            // Branch cells share the top of their row, which is how A's cell is told from those of
            // other rows.
            if (d.element != QStyle::PE_IndicatorBranch || d.rect.top() != rowA.top())
                continue;
            found = true;
            QVERIFY(d.state & QStyle::State_Children);
            QCOMPARE(bool(d.state & QStyle::State_Sibling), expanded);
            QCOMPARE(bool(d.state & QStyle::State_Open), expanded);
        }
        // Guards against a loop that matched nothing and so checked nothing.
        QVERIFY(found);
    }

    // B is selected while A is the context-menu row. With the selection not shown, only A may be
    // painted as selected; once both settings are undone, B's selection must show again, so it was
    // hidden and not lost.
    void contextMenuRow()
    {
        QStandardItemModel model;
        fill(model);
        TreeViewMod view;
        view.setModel(&model);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex a = model.index(0, 0);
        const QModelIndex b = model.index(1, 0);
        view.selectionModel()->select(b, QItemSelectionModel::Select);
        view.setContextMenuIndex(a);
        view.setSelectionShown(false);
        auto* style = static_cast<RecordingStyle*>(QApplication::style());
        // Repaints and returns the top of each row drawn as selected. A set, so a row whose panel
        // is drawn more than once counts once.
        auto selectedRows = [&] {
            style->drawn.clear();
            view.viewport()->grab();
            QSet<int> tops;
            for (const Drawn& d : style->drawn)
                if (d.element == QStyle::PE_PanelItemViewRow && (d.state & QStyle::State_Selected))
                    tops.insert(d.rect.top());
            return tops;
        };
        QCOMPARE(selectedRows(), QSet<int>{view.visualRect(a).top()});
        view.setContextMenuIndex(QModelIndex());
        view.setSelectionShown(true);
        QCOMPARE(selectedRows(), QSet<int>{view.visualRect(b).top()});
    }

    void hoveredExpander()
    {
        QStandardItemModel model;
        fill(model);
        TreeViewMod view;
        view.setModel(&model);
        view.expand(model.index(0, 0));
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect rowA = view.visualRect(model.index(0, 0));
        const QRect rowA1 = view.visualRect(model.index(0, 0, model.index(0, 0)));
        // Content starts right of the row's own branch cell, so half an indentation left of it is
        // the middle of the expander. This holds at any depth, A1 included.
        const QPoint expanderA(rowA.left() - view.indentation() / 2, rowA.center().y());
        const QPoint expanderA1(rowA1.left() - view.indentation() / 2, rowA1.center().y());
        PaintRecorder recorder;
        view.viewport()->installEventFilter(&recorder);
        // The old position, x = 200, is far right of the expander columns, so this counts as
        // entering A's expander.
        QHoverEvent onA(QEvent::HoverMove, expanderA, QPoint(200, 150));
        QApplication::sendEvent(view.viewport(), &onA);
        // The strip spans the whole viewport width: the full row has to be repainted, not just the
        // branch cell.
        const QRect stripA(0, rowA.top(), view.viewport()->width(), rowA.height());
        QTRY_VERIFY(recorder.region.contains(stripA));
        // Forgets the first repaint of A; otherwise the next check would find stripA covered
        // without a new paint.
        recorder.region = QRegion();
        QHoverEvent onA1(QEvent::HoverMove, expanderA1, expanderA);
        QApplication::sendEvent(view.viewport(), &onA1);
        const QRect stripA1(0, rowA1.top(), view.viewport()->width(), rowA1.height());
        // Both rows are needed: A to lose its highlight and A1 to gain it.
        QTRY_VERIFY(recorder.region.contains(stripA) && recorder.region.contains(stripA1));
        view.viewport()->removeEventFilter(&recorder);
    }

    void pressOnExpander_data()
    {
        QTest::addColumn<bool>("onRelease");
        QTest::newRow("toggle on press") << false;
        QTest::newRow("toggle on release") << true;
    }
    void pressOnExpander()
    {
        QFETCH(bool, onRelease);
        auto* style = static_cast<RecordingStyle*>(QApplication::style());
        style->expandOnRelease = onRelease;
        QStandardItemModel model;
        fill(model);
        StateTree view;
        view.setModel(&model);
        // With dragging off the later move could not start a drag and the state check would prove
        // nothing.
        view.setDragEnabled(true);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QModelIndex a = model.index(0, 0);
        const QRect rowA = view.visualRect(a);
        const QPoint expander(rowA.left() - view.indentation() / 2, rowA.center().y());
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, expander);
        // Toggling on press has opened A by now; toggling on release leaves it closed until the
        // button goes up.
        QCOMPARE(view.isExpanded(a), !onRelease);
        // No drag starts from an expander.
        QMouseEvent move(QEvent::MouseMove, expander + QPoint(0, 60), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &move);
        QCOMPARE(view.state(), StateTree::noState);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, expander);
        // Open in both modes, so press and release together toggle exactly once.
        QVERIFY(view.isExpanded(a));
        QVERIFY(view.selectionModel()->selectedIndexes().isEmpty());
        // The style is shared by the tests that follow, so the default goes back.
        style->expandOnRelease = false;
    }

    void doubleClick()
    {
        QStandardItemModel model;
        fill(model);
        TreeViewMod view;
        view.setModel(&model);
        // Standard items are editable, and a double click would otherwise open an editor instead
        // of toggling the row.
        view.setEditTriggers(QAbstractItemView::NoEditTriggers);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy doubleClicked(&view, &QAbstractItemView::doubleClicked);
        QSignalSpy activated(&view, &QAbstractItemView::activated);
        const QModelIndex a = model.index(0, 0);
        const QPoint text = view.visualRect(a).center();
        // QTreeView takes a double click only on the row pressed last, so A is clicked first.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, text);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, text);
        QCOMPARE(doubleClicked.count(), 1);
        QCOMPARE(doubleClicked.at(0).at(0).toModelIndex(), a);
        const bool singleClick = view.style()->styleHint(QStyle::SH_ItemView_ActivateItemOnSingleClick, nullptr, &view);
        QCOMPARE(activated.count(), singleClick ? 0 : 1);
        QVERIFY(view.isExpanded(a));
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, text);
        QVERIFY(!view.isExpanded(a));
    }

    void sizeHintOfLargeTree()
    {
        QStandardItemModel model;
        for (int i = 0; i < 1500; ++i)
            model.appendRow(new QStandardItem(QStringLiteral("row %1").arg(i)));
        TreeViewMod view;
        view.setModel(&model);
        CountingDelegate delegate;
        view.setItemDelegate(&delegate);
        view.resize(300, 200);
        view.scrollTo(model.index(600, 0), QAbstractItemView::PositionAtTop);
        // Scrolling lays out rows and asks for size hints too; only the requests of the next call
        // are to be counted.
        delegate.rows.clear();
        QVERIFY(view.sizeHintForColumn(0) > 0);
        QCOMPARE(delegate.rows.size(), 900);
        // Measuring starts 100 rows above the first visible one, 600 - 100 = 500, and 900 rows
        // from there end at 1399, short of the last row, 1499.
        QCOMPARE(*std::min_element(delegate.rows.begin(), delegate.rows.end()), 500);
        QCOMPARE(*std::max_element(delegate.rows.begin(), delegate.rows.end()), 1399);
        view.scrollToTop();
        delegate.rows.clear();
        view.sizeHintForColumn(0);
        QCOMPARE(delegate.rows.size(), 900);
        // At the top the start is held at row 0 and the window keeps its 900 rows, so it ends at
        // 899.
        QCOMPARE(delegate.rows.last(), 899);
        // The view does not own its delegate, and this one is destroyed before the view because it
        // is declared later.
        view.setItemDelegate(nullptr);
    }
};

QTEST_MAIN(TestTreeViewMod)
#include "tst_treeviewmod.moc"
