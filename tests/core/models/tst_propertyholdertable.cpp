// The enumerator's table of data holders by path: every holder stays
// findable through growth and through removals in any order, which move
// later holders of a probe run back over the gap.

#include "models/propertydataholder.h"
#include "models/propertyholdertable_p.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace Marlin;

class TestPropertyHolderTable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void addFindRemove_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("reserved");
        QTest::newRow("few") << 5 << false;
        QTest::newRow("growing") << 5000 << false;
        QTest::newRow("reserved") << 5000 << true;
        // Keys that differ in their last letters, over every shard.
        QTest::newRow("many") << 200000 << false;
    }

    void addFindRemove()
    {
        QFETCH(int, count);
        QFETCH(bool, reserved);
        PropertyHolderTable table;
        if (reserved)
            table.reserve(count);
        std::vector<PropertyDataHolder*> holders;
        for (int i = 0; i < count; ++i) {
            const QString key = QStringLiteral("/folder/%1").arg(i);
            PropertyDataHolder* holder = table.findOrAdd(key, 2);
            QVERIFY(holder);
            QCOMPARE(holder->propertySets.size(), 2);
            QCOMPARE(table.findOrAdd(key, 2), holder);
            holders.push_back(holder);
        }
        QCOMPARE(table.size(), count);
        QCOMPARE(QSet<PropertyDataHolder*>(table.begin(), table.end()).size(), count);

        // Every other one, in a shuffled order.
        std::vector<int> order;
        for (int i = 0; i < count; i += 2)
            order.push_back(i);
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
        for (int i : order) {
            table.remove(holders[size_t(i)]);
            table.remove(holders[size_t(i)]);
        }
        QCOMPARE(table.size(), count / 2);
        for (int i = 0; i < count; ++i) {
            const QString key = QStringLiteral("/folder/%1").arg(i);
            QCOMPARE(table.contains(key), i % 2 == 1);
            QCOMPARE(table.find(key), i % 2 == 1 ? holders[size_t(i)] : nullptr);
        }
        table.remove(nullptr);
        for (int i : order)
            delete holders[size_t(i)];
        for (PropertyDataHolder* holder : table)
            delete holder;
    }
};

QTEST_GUILESS_MAIN(TestPropertyHolderTable)
#include "tst_propertyholdertable.moc"
