/*
 * Checks HeaderStateCheck::isSound against header states that QTreeView saved and against damaged
 * copies of them. cases() runs a table in which a row gives the bytes, the section count and the
 * expected verdict, and restores the sound ones into a view. mutatedStatesNeverCrash() damages
 * three saved states at random, drops what isSound rejects and drives a header with the rest. The
 * table's damaged rows overwrite fields by position, so they depend on usedState() keeping the
 * byte layout that the offset constants describe.
 */
#include "headerstatecheck_p.h"

#include <QDataStream>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QStandardItemModel>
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
    // moveSection takes visual positions, hideSection and resizeSection logical ones. After the
    // move the visual order is 0, 2, 3, 4, 1, 5, so the hidden section 2 stands at visual position
    // 1.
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

// Writes big-endian, the default byte order of QDataStream: 0x41 becomes 00 00 00 41. The caller
// makes sure that at + 4 does not pass the end.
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
// 21 + 4 bytes of count + 6 * 4 bytes of indexes = 49; a different value of columns moves this
// offset.
constexpr int logicalAt = 49;

QByteArray mutate(QByteArray bytes, QRandomGenerator& random)
{
    // Drawn once, so that the one to three changes of a call are all of the same kind.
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
                // -1, the extremes of a signed int and small numbers around the column count: with
                // 6 columns, 5 is the last valid index, 6 and 7 lie past it.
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

    const QByteArray used = usedState();
    QTest::newRow("used layout") << used << columns << true;
    QTest::newRow("any section count") << used << -1 << true;
    QTest::newRow("fresh layout") << freshState(columns) << columns << true;
    QTest::newRow("fewer saved sections") << freshState(4) << columns << true;
    QTest::newRow("more saved sections") << freshState(8) << columns << false;
    QTest::newRow("empty") << QByteArray() << columns << false;
    QTest::newRow("truncated") << used.left(used.size() / 2) << columns << false;
    QTest::newRow("cut after the marker") << used.left(4) << columns << false;

    QByteArray b = used;
    b[3] = char(0xfe);
    QTest::newRow("marker") << b << columns << false;
    b = used;
    putInt(b, versionAt, 1);
    QTest::newRow("version") << b << columns << false;
    b = used;
    putInt(b, orientationAt, 0x41);
    QTest::newRow("orientation") << b << columns << false;
    b = used;
    putInt(b, sortSectionAt, 6);
    QTest::newRow("sort section past the end") << b << columns << false;
    b = used;
    putInt(b, visualAt, 0x7fffffff);
    QTest::newRow("visual count beyond the bytes") << b << columns << false;
    b = used;
    putInt(b, visualAt, 0xffffffffu);
    QTest::newRow("visual count -1") << b << columns << false;
    b = used;
    putInt(b, visualAt + 4, 7);
    QTest::newRow("visual index out of range") << b << columns << false;
    b = used;
    // Entry 1, behind the count and entry 0. It held 2 after the move, so 0 now occurs twice and 2
    // is missing, though both lie in range.
    putInt(b, logicalAt + 8, 0);
    QTest::newRow("logical indexes no permutation") << b << columns << false;
    b = used;
    b.append(QByteArray(16, 'x'));
    QTest::newRow("trailing garbage") << b << columns << false;
}

void TestHeaderStateCheck::cases()
{
    QFETCH(QByteArray, state);
    QFETCH(int, sections);
    QFETCH(bool, sound);
    QCOMPARE(HeaderStateCheck::isSound(state, sections), sound);
    if (sound) {
        // What passes, Qt takes back.
        QStandardItemModel model(2, columns);
        QTreeView view;
        view.setModel(&model);
        QVERIFY(view.header()->restoreState(state));
    }
}

// Unchecked, about one in six of these makes restoreState or the following
// layout crash. Checked, the header takes every one that passes and keeps
// working through painting and column changes.
void TestHeaderStateCheck::mutatedStatesNeverCrash()
{
    const QByteArray seeds[] = {usedState(), freshState(columns), freshState(3)};
    // A fixed seed repeats the same 3000 mutations in each run, so a failure can be reproduced.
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
        // columns is one past the last index, so this appends a seventh column; its removal below
        // gives the next round six again.
        model.insertColumn(columns);
        view.grab();
        model.removeColumn(columns);
        view.header()->moveSection(0, columns - 1);
        view.grab();
        QVERIFY(HeaderStateCheck::isSound(view.header()->saveState(), columns));
    }
    // Guards against a check that rejects nearly everything, with which the loop would pass
    // without testing much.
    QVERIFY2(passed > 20, qPrintable(QString::number(passed)));
}

QTEST_MAIN(TestHeaderStateCheck)
#include "tst_headerstatecheck.moc"
