// Hover, selection, drop-target and busy rows as pixels, in a tree view and
// in a table (a tree without root decoration) painted by the delegates.
// Built twice: on the offscreen platform and on the X11 display.

#include "views/hoveritemdelegate.h"
#include "models/model.h"
#include "testicontheme.h"
#include "views/thumbnailitemdelegate.h"
#include "views/treeviewmod.h"

#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QtTest>

using namespace Marlin;

namespace {

// The values double as row numbers in the model, so RowCount has to stay last: it bounds the loop
// that fills the model.
enum Row { Plain, Hovered, HoveredSelected, DropTarget, Refused, Busy, RowCount };

// Blends through QPainter's default source-over mode, so the expected colour is rounded much as a
// painted one is. Black at alpha 0.2 over white leaves about 204 in each channel.
QColor over(const QColor& base, const QColor& top)
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(base);
    QPainter p(&image);
    p.fillRect(0, 0, 1, 1, top);
    p.end();
    return image.pixelColor(0, 0);
}

// Allows each channel a difference of 3 for rounding and ignores alpha: 200 matches 203 but not
// 204.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3
        && qAbs(a.blue() - b.blue()) <= 3;
}

} // namespace

class TestViewPaint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Style and palette are set before a view exists, so the expected colours, read later from
        // the view's palette, don't depend on the desktop's theme.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
        MarlinTest::useTestIconTheme();
    }

    void rows_data()
    {
        QTest::addColumn<bool>("tree");
        QTest::newRow("tree") << true;
        QTest::newRow("table") << false;
    }
    void rows()
    {
        QFETCH(bool, tree);
        QStandardItemModel model;
        const QIcon folder = QIcon::fromTheme(QStringLiteral("folder"));
        for (int i = 0; i < RowCount; ++i) {
            auto* name = new QStandardItem(folder, QStringLiteral("n%1").arg(i));
            if (i == Busy)
                name->setData(true, Model::ChildrenListingRole);
            // Only the tree gets a child row, which gives its first row something to expand; in
            // the table every row is a leaf.
            if (tree && i == Plain)
                name->appendRow(new QStandardItem(QStringLiteral("child")));
            model.appendRow({name, new QStandardItem(QStringLiteral("x"))});
        }
        TreeViewMod view;
        view.setRootIsDecorated(tree);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::ExtendedSelection);
        view.setModel(&model);
        // Both delegates are children of the view, which deletes them. Column 0 is painted by one
        // and column 1 by the other, so every state has to be set on both.
        auto* names = new ThumbnailItemDelegate(&view);
        auto* other = new HoverItemDelegate(&view);
        view.setItemDelegate(other);
        view.setItemDelegateForColumn(0, names);
        view.setColumnWidth(0, 150);
        view.setColumnWidth(1, 150);
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The expected colours come from the palette's Active group, which an inactive window need
        // not paint with.
        QApplication::setActiveWindow(&view);
        QTRY_VERIFY(view.isActiveWindow());

        for (QAbstractItemDelegate* d : {static_cast<QAbstractItemDelegate*>(names),
                                          static_cast<QAbstractItemDelegate*>(other)}) {
            auto* hover = static_cast<HoverItemDelegate*>(d);
            // The drop target is given by its column 0 index but sampled in column 1, so its check
            // passes only if the highlight covers the whole row.
            hover->setDropTargetIndex(model.index(DropTarget, 0));
            hover->setRefusedIndex(model.index(Refused, 1));
        }
        view.selectionModel()->select(model.index(HoveredSelected, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);

        const QPalette palette = view.palette();
        const QColor base = palette.color(QPalette::Active, QPalette::Base);
        const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
        QColor faint = highlight;
        faint.setAlphaF(0.2);

        // The hovered index is painted as hovered wherever the mouse is;
        // each row takes its turn.
        auto cellColour = [&](int row) {
            // Samples near the right edge of the 150 pixel wide cell, at left + 145, clear of the
            // "x" drawn at its left.
            const QRect cell = view.visualRect(model.index(row, 1));
            const QImage image = view.viewport()->grab().toImage();
            return image.pixelColor(cell.right() - 4, cell.center().y());
        };
        auto darkestTextPixel = [&](int row) {
            const QRect cell = view.visualRect(model.index(row, 1));
            const QImage image = view.viewport()->grab().toImage();
            // Starts at white and keeps the minimum, so a result below 100 shows that dark text
            // was drawn on the hover colour.
            int darkest = 255;
            for (int x = cell.left(); x < cell.left() + 30; ++x)
                for (int y = cell.top(); y <= cell.bottom(); ++y)
                    darkest = qMin(darkest, qGray(image.pixel(x, y)));
            return darkest;
        };
        auto setHovered = [&](int row) {
            // A negative row gives an invalid index, which clears the hover.
            const QModelIndex index = row < 0 ? QModelIndex() : model.index(row, 0);
            names->setHoveredIndex(index);
            other->setHoveredIndex(index);
        };

        setHovered(-1);
        QVERIFY(near(cellColour(Plain), base));
        // The drop target is highlighted as hovered and selected.
        setHovered(DropTarget);
        // This row isn't in the selection model, yet must look like the hovered selected one.
        // lighter(110) raises the HSV value by a tenth, 200 to 220.
        QVERIFY2(near(cellColour(DropTarget), highlight.lighter(110)),
                 qPrintable(cellColour(DropTarget).name()));
        setHovered(Hovered);
        QVERIFY2(near(cellColour(Hovered), over(base, faint)), qPrintable(cellColour(Hovered).name()));
        QVERIFY(darkestTextPixel(Hovered) < 100);
        setHovered(HoveredSelected);
        QVERIFY2(near(cellColour(HoveredSelected), highlight.lighter(110)),
                 qPrintable(cellColour(HoveredSelected).name()));
        // Refusal wins over hover: the row keeps the plain base colour even while hovered.
        setHovered(Refused);
        QVERIFY(near(cellColour(Refused), base));

        // The busy row shows a spinner in place of its folder icon.
        const QRect name = view.visualRect(model.index(Busy, 0));
        const QImage image = view.viewport()->grab(name).toImage();
        const QRgb folderColour = MarlinTest::iconColour(QStringLiteral("folder"));
        int folderPixels = 0;
        // Each match adds 1; the mask drops the alpha byte, so only red, green and blue are
        // compared.
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                folderPixels += (image.pixel(x, y) & 0xffffff) == (folderColour & 0xffffff);
        QCOMPARE(folderPixels, 0);
        QVERIFY(names->isBusyTimerActive());
        // Counts the same colour on a row that isn't busy. Without this, the zero above could also
        // mean that the icon is never painted in that colour.
        const QRect plainName = view.visualRect(model.index(Plain, 0));
        const QImage plainImage = view.viewport()->grab(plainName).toImage();
        folderPixels = 0;
        for (int x = 0; x < plainImage.width(); ++x)
            for (int y = 0; y < plainImage.height(); ++y)
                folderPixels += (plainImage.pixel(x, y) & 0xffffff) == (folderColour & 0xffffff);
        QVERIFY(folderPixels > 50);
    }
};

QTEST_MAIN(TestViewPaint)
#include "tst_viewpaint.moc"
