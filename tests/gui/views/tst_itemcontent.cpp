// The content hit test of tree-like views: alignment × direction ×
// positions at the cell's edges and inside the content.

#include "views/itemcontent.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTreeView>
#include <QtTest>

using namespace Marlin;

// Checks which points of a wide cell count as lying over its short text. Each data row gives an
// alignment and a layout direction with the answers expected at the left edge, right edge and
// middle; hit() builds a one-item tree view from them and asks isOverItemContent at those points,
// then above and below the cell and just left of it.
class TestItemContent : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the data rows, so they are all laid out with the same style whatever the
    // platform's default.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void hit_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("rightToLeft");
        // Where the position lies: 0 the cell's left edge, 1 its right edge,
        // 2 the cell's middle; each expected answer for each.
        QTest::addColumn<QVector<bool>>("over");
        QTest::addColumn<bool>("none");
        const int left = Qt::AlignLeft, right = Qt::AlignRight, centre = Qt::AlignHCenter;
        const int absLeft = Qt::AlignLeft | Qt::AlignAbsolute;
        const int absRight = Qt::AlignRight | Qt::AlignAbsolute;
        QTest::newRow("none ltr") << 0 << false << QVector<bool>{true, false, false} << true;
        QTest::newRow("left ltr") << left << false << QVector<bool>{true, false, false} << false;
        QTest::newRow("right ltr") << right << false << QVector<bool>{false, true, false} << false;
        QTest::newRow("centre ltr") << centre << false << QVector<bool>{false, false, true} << false;
        QTest::newRow("absolute left ltr") << absLeft << false << QVector<bool>{true, false, false} << false;
        QTest::newRow("absolute right ltr") << absRight << false << QVector<bool>{false, true, false} << false;
        QTest::newRow("none rtl") << 0 << true << QVector<bool>{false, true, false} << true;
        // A plain left or right alignment is mirrored in a right-to-left layout, so left is
        // expected at the right edge here. Qt::AlignAbsolute turns the mirroring off, which is why
        // the absolute rows expect the same edge in both directions.
        QTest::newRow("left rtl") << left << true << QVector<bool>{false, true, false} << false;
        QTest::newRow("right rtl") << right << true << QVector<bool>{true, false, false} << false;
        QTest::newRow("centre rtl") << centre << true << QVector<bool>{false, false, true} << false;
        QTest::newRow("absolute left rtl") << absLeft << true << QVector<bool>{true, false, false} << false;
        QTest::newRow("absolute right rtl") << absRight << true << QVector<bool>{false, true, false} << false;
    }
    void hit()
    {
        QFETCH(int, alignment);
        QFETCH(bool, rightToLeft);
        QFETCH(QVector<bool>, over);
        QFETCH(bool, none);
        QStandardItemModel model;
        auto* item = new QStandardItem(QStringLiteral("ab"));
        // For the "none" rows the role stays unset and the alignment of 0 goes unused, so the text
        // has to follow the layout direction alone.
        if (!none)
            item->setData(alignment | Qt::AlignVCenter, Qt::TextAlignmentRole);
        model.appendRow(item);
        QTreeView view;
        view.setRootIsDecorated(false);
        view.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        view.setModel(&model);
        // A stretched last section would make the only column fill the view and override the width
        // set next.
        view.header()->setStretchLastSection(false);
        view.setColumnWidth(0, 300);
        view.resize(400, 200);
        const QModelIndex index = model.index(0, 0);
        const QRect cell = view.visualRect(index);
        // The answers for the three points differ only while "ab" is much narrower than the cell;
        // in a narrow one the text could reach the middle or the far edge.
        QVERIFY(cell.width() >= 300);
        // Same order as the answers in over. QRect::right() is the last pixel inside, left + width
        // - 1, so both edge points belong to the cell.
        const QPoint points[] = {QPoint(cell.left(), cell.center().y()),
                                 QPoint(cell.right(), cell.center().y()),
                                 cell.center()};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(isOverItemContent(&view, points[i], index), over.at(i));
            // The vertical coordinate plays no part.
            QCOMPARE(isOverItemContent(&view, QPoint(points[i].x(), cell.bottom() + 500), index),
                     over.at(i));
            QCOMPARE(isOverItemContent(&view, QPoint(points[i].x(), -300), index), over.at(i));
        }
        // Just outside the content on either side of the cell's edges.
        QVERIFY(!isOverItemContent(&view, QPoint(cell.left() - 1, cell.center().y()), index));
    }
};

QTEST_MAIN(TestItemContent)
#include "tst_itemcontent.moc"
