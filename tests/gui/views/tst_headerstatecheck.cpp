#include "views/headerstatecheck_p.h"

#include <QDataStream>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

using namespace Marlin;

namespace {

constexpr int columns = 6;

// A header layout as a user leaves it: a moved, a hidden, a widened column
// and a sort indicator.
QByteArray usedState()
{
    QStandardItemModel model(3, columns);
    QTreeView view;
    view.setModel(&model);
    view.header()->moveSection(1, 4);
    view.header()->hideSection(2);
    view.header()->resizeSection(0, 300);
    view.sortByColumn(3, Qt::DescendingOrder);
    return view.header()->saveState();
}

QByteArray freshState(int count)
{
    QStandardItemModel model(1, count);
    QTreeView view;
    view.setModel(&model);
    return view.header()->saveState();
}

// A table's row header: the header takes the saved orientation as its own.
QByteArray rowHeaderState()
{
    QStandardItemModel model(3, columns);
    QTableView view;
    view.setModel(&model);
    return view.verticalHeader()->saveState();
}

// Sorted by its last column, then shown a model with fewer columns: the
// header keeps the sort indicator past its sections and saves it so.
QByteArray staleSortState()
{
    QStandardItemModel model(1, columns);
    QStandardItemModel fewer(1, 2);
    QTreeView view;
    view.setModel(&model);
    view.sortByColumn(columns - 1, Qt::AscendingOrder);
    view.setModel(&fewer);
    return view.header()->saveState();
}

// A row header's layout with a moved and a hidden row and a sort indicator,
// as the fuzzer found it. Given to a column header it turned that header
// into one over the model's 3 rows, which saved its sort indicator past its
// sections.
const char rowLayoutHex[] =
    "000000ff00000000000000020000000100000003000000000600000000000000040000000100000002000000"
    "0300000005000000060000000000000002000000030000000400000001000000050000000602000000010000"
    "000200000068000002cc000000060100000100000000000000000000000068ffffffff000000810000000000"
    "0000060000012c00000001000000000000000000000001000000000000006800000001000000000000006800"
    "00000100000000000000680000000100000000000000680000000100000000000003e80000000068";

// What a header given such a state saves after use.
QByteArray restoredAndUsed(const QByteArray& state)
{
    QStandardItemModel model(3, columns);
    QTreeView view;
    view.setModel(&model);
    view.resize(400, 100);
    view.header()->restoreState(state);
    view.grab();
    view.header()->moveSection(0, columns - 1);
    view.header()->resizeSection(1, 10);
    view.grab();
    return view.header()->saveState();
}

void putInt(QByteArray& bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

// Offsets in usedState(): marker 0, version 4, orientation 8, order 12,
// sort section 16, shown 20, visual indexes from 21 (count, 6 ints), logical
// indexes from 49.
constexpr int versionAt = 4;
constexpr int orientationAt = 8;
constexpr int sortSectionAt = 16;
constexpr int visualAt = 21;
constexpr int logicalAt = 49;

QByteArray mutate(QByteArray bytes, QRandomGenerator& random)
{
    const int kind = random.bounded(4);
    const int times = 1 + random.bounded(3);
    for (int i = 0; i < times && !bytes.isEmpty(); ++i) {
        const int at = random.bounded(bytes.size());
        switch (kind) {
        case 0:
            bytes[at] = char(bytes.at(at) ^ (1 << random.bounded(8)));
            break;
        case 1:
            bytes[at] = char(random.bounded(256));
            break;
        case 2:
            if (at + 4 <= bytes.size()) {
                static const quint32 values[] = {0xffffffffu, 0x7fffffffu, 0x80000000u, 0, 1, 5, 6, 7};
                putInt(bytes, at, values[random.bounded(8)]);
            }
            break;
        default:
            bytes.truncate(at);
        }
    }
    return bytes;
}

} // namespace

class TestHeaderStateCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cases_data();
    void cases();
    void mutatedStatesNeverCrash();
};

void TestHeaderStateCheck::cases_data()
{
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<int>("sections");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<Qt::Orientation>("orientation");

    const QByteArray used = usedState();
    QTest::newRow("used layout") << used << columns << true << Qt::Horizontal;
    QTest::newRow("any section count") << used << -1 << true << Qt::Horizontal;
    QTest::newRow("fresh layout") << freshState(columns) << columns << true << Qt::Horizontal;
    QTest::newRow("fewer saved sections") << freshState(4) << columns << true << Qt::Horizontal;
    QTest::newRow("more saved sections") << freshState(8) << columns << false << Qt::Horizontal;
    QTest::newRow("empty") << QByteArray() << columns << false << Qt::Horizontal;
    QTest::newRow("truncated") << used.left(used.size() / 2) << columns << false << Qt::Horizontal;
    QTest::newRow("cut after the marker") << used.left(4) << columns << false << Qt::Horizontal;

    QByteArray b = used;
    b[3] = char(0xfe);
    QTest::newRow("marker") << b << columns << false << Qt::Horizontal;
    b = used;
    putInt(b, versionAt, 1);
    QTest::newRow("version") << b << columns << false << Qt::Horizontal;
    b = used;
    putInt(b, orientationAt, 0x41);
    QTest::newRow("orientation") << b << columns << false << Qt::Horizontal;
    const QByteArray rows = rowHeaderState();
    QTest::newRow("row header into a column header") << rows << columns << false << Qt::Horizontal;
    QTest::newRow("row header into a row header") << rows << columns << true << Qt::Vertical;
    const QByteArray rowLayout = QByteArray::fromHex(rowLayoutHex);
    QTest::newRow("used row layout into a column header") << rowLayout << columns << false << Qt::Horizontal;
    QTest::newRow("used row layout into a row header") << rowLayout << columns << true << Qt::Vertical;
    // It keeps the sort indicator on section 3 of its 3 sections.
    QTest::newRow("what a turned header saves") << restoredAndUsed(rowLayout) << columns << true << Qt::Vertical;
    b = used;
    putInt(b, sortSectionAt, 6);
    QTest::newRow("sort section past the sections") << b << columns << true << Qt::Horizontal;
    QTest::newRow("sort section kept from more columns") << staleSortState() << columns << true << Qt::Horizontal;
    b = used;
    putInt(b, sortSectionAt, 0x7fffffff);
    QTest::newRow("sort section that overflows") << b << columns << false << Qt::Horizontal;
    b = used;
    putInt(b, sortSectionAt, 0xfffffffeu);
    QTest::newRow("sort section -2") << b << columns << false << Qt::Horizontal;
    b = used;
    putInt(b, visualAt, 0x7fffffff);
    QTest::newRow("visual count beyond the bytes") << b << columns << false << Qt::Horizontal;
    b = used;
    putInt(b, visualAt, 0xffffffffu);
    QTest::newRow("visual count -1") << b << columns << false << Qt::Horizontal;
    b = used;
    putInt(b, visualAt + 4, 7);
    QTest::newRow("visual index out of range") << b << columns << false << Qt::Horizontal;
    b = used;
    putInt(b, logicalAt + 8, 0);
    QTest::newRow("logical indexes no permutation") << b << columns << false << Qt::Horizontal;
    b = used;
    b.append(QByteArray(16, 'x'));
    QTest::newRow("trailing garbage") << b << columns << false << Qt::Horizontal;
}

void TestHeaderStateCheck::cases()
{
    QFETCH(QByteArray, state);
    QFETCH(int, sections);
    QFETCH(bool, sound);
    QFETCH(Qt::Orientation, orientation);
    QCOMPARE(HeaderStateCheck::isSound(state, sections, orientation), sound);
    if (sound) {
        // What passes, Qt takes back, keeping the orientation it has.
        QStandardItemModel model(2, columns);
        QTableView view;
        view.setModel(&model);
        QHeaderView* header = orientation == Qt::Horizontal ? view.horizontalHeader() : view.verticalHeader();
        QVERIFY(header->restoreState(state));
        QCOMPARE(header->orientation(), orientation);
    }
}

// Unchecked, about one in six of these makes restoreState or the following
// layout crash. Checked, the header takes every one that passes and keeps
// working through painting and column changes.
void TestHeaderStateCheck::mutatedStatesNeverCrash()
{
    const QByteArray seeds[] = {usedState(), freshState(columns), freshState(3)};
    QRandomGenerator random(20261214);
    QStandardItemModel model(4, columns);
    int passed = 0;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray state = mutate(seeds[i % 3], random);
        if (!HeaderStateCheck::isSound(state, columns))
            continue;
        ++passed;
        QTreeView view;
        view.setModel(&model);
        view.resize(600, 200);
        QVERIFY2(view.header()->restoreState(state), state.toHex().constData());
        view.grab();
        model.insertColumn(columns);
        view.grab();
        model.removeColumn(columns);
        view.header()->moveSection(0, columns - 1);
        view.grab();
        QVERIFY(HeaderStateCheck::isSound(view.header()->saveState(), columns));
    }
    QVERIFY2(passed > 20, qPrintable(QString::number(passed)));
}

QTEST_MAIN(TestHeaderStateCheck)
#include "tst_headerstatecheck.moc"
