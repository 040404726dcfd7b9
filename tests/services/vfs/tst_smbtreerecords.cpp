// The SMB browser's tree records and the merges that bring a fresh scan
// into the stored tree, with the "changed" value each one gives.

#include "smbbrowser.h"
#include "smbworkgroup.h"

#include <QtTest>

using namespace Marlin;

namespace {

// Makes a detached record: no workgroup link and no shares. An empty ip is stored as it is, so a
// host whose address is not known can be described too.
QSharedPointer<SmbHost> host(const QString& name, const QString& ip)
{
    auto record = QSharedPointer<SmbHost>::create();
    record->setName(name);
    record->setIp(ip);
    return record;
}

// "NAME=ip" items.
SmbHostMap hosts(const QStringList& items)
{
    SmbHostMap map;
    for (const QString& item : items)
        map.insert(item.section('=', 0, 0), host(item.section('=', 0, 0), item.section('=', 1)));
    return map;
}

// Without a localPath the record looks like one from a new listing. The host link is left unset; a
// test that reads it has to call setHost() itself.
QSharedPointer<SmbShare> share(const QString& name, const QString& localPath = QString())
{
    auto record = QSharedPointer<SmbShare>::create();
    record->setName(name);
    record->setLocalPath(localPath);
    return record;
}

// "WG" without master browser, "WG@MASTER=ip" with one.
SmbWorkgroupMap workgroups(const QStringList& items)
{
    SmbWorkgroupMap map;
    for (const QString& item : items) {
        auto record = QSharedPointer<SmbWorkgroup>::create();
        record->setName(item.section('@', 0, 0));
        // Without this check "WG" would get a master browser with an empty name and ip instead of
        // none, and the rows where a master appears or vanishes would test something else.
        if (item.contains('@')) {
            const QString master = item.section('@', 1);
            record->setMasterBrowser(host(master.section('=', 0, 0), master.section('=', 1)));
        }
        map.insert(record->name(), record);
    }
    return map;
}

} // namespace

// The slots share no state: each builds its own records, so they can run alone and in any order.
class TestSmbTreeRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mergeHosts_data();
    void mergeHosts();
    void mergeSharesKeepsLocalPaths();
    void mergeWorkgroups_data();
    void mergeWorkgroups();
    void emptyIntoEmpty();
    void upwardLinksTurnNull();
};

// A stored record counts as kept only if both its name and its address come back unchanged; any
// other difference has to make the merge return true.
void TestSmbTreeRecords::mergeHosts_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("fresh");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QStringList>("keptRecords"); // stored records still in place, shares and all
    QTest::addColumn<QStringList>("names");

    QTest::newRow("same names and addresses")
        << QStringList{"A=10.0.0.1", "B=10.0.0.2"} << QStringList{"A=10.0.0.1", "B=10.0.0.2"} << false
        << QStringList{"A", "B"} << QStringList{"A", "B"};
    QTest::newRow("one address changed")
        << QStringList{"A=10.0.0.1", "B=10.0.0.2"} << QStringList{"A=10.0.0.1", "B=10.0.0.9"} << true
        << QStringList{"A"} << QStringList{"A", "B"};
    QTest::newRow("address appears") << QStringList{"A="} << QStringList{"A=10.0.0.1"} << true
                                     << QStringList() << QStringList{"A"};
    // A and C go, B stays as the stored record and D comes in, all in one merge.
    QTest::newRow("one missing, one new")
        << QStringList{"A=1", "B=2", "C=3"} << QStringList{"B=2", "D=4"} << true << QStringList{"B"}
        << QStringList{"B", "D"};
    // Names are compared with case: "a" goes and "A" arrives as a new host, although the address
    // is the same.
    QTest::newRow("names differ in case") << QStringList{"a=1"} << QStringList{"A=1"} << true
                                          << QStringList() << QStringList{"A"};
    QTest::newRow("empty fresh map") << QStringList{"A=1"} << QStringList() << true << QStringList()
                                     << QStringList();
}

void TestSmbTreeRecords::mergeHosts()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, fresh);
    QFETCH(bool, changed);
    QFETCH(QStringList, keptRecords);
    QFETCH(QStringList, names);

    SmbWorkgroup workgroup;
    const SmbHostMap before = hosts(stored);
    // Each stored host gets a share with a local path, for A "/mnt/smb/A/docs". The fresh hosts
    // have no shares, so this marks which record survived.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        SmbShareMap shares;
        shares.insert("docs", share("docs", "/mnt/smb/" + it.key() + "/docs"));
        it.value()->mergeShares(shares);
        workgroup.addHost(it.key(), it.value());
    }
    // Kept in a variable so that its pointers can be compared with the merged ones below.
    const SmbHostMap freshMap = hosts(fresh);

    QCOMPARE(workgroup.mergeHosts(freshMap), changed);
    // Holds in every row, the one with an empty fresh map included: the flag tells that a scan
    // came in, not that it found hosts.
    QVERIFY(workgroup.isHostsLoaded());
    QCOMPARE(workgroup.hostNames(), names);
    const SmbHostMap after = workgroup.hosts();
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        QCOMPARE(it.value()->name(), it.key());
        if (keptRecords.contains(it.key())) {
            // Comparing shared pointers compares the objects' addresses, so a copy with equal
            // contents would fail here.
            QCOMPARE(it.value(), before.value(it.key()));
            QCOMPARE(it.value()->shares().value("docs")->localPath(), "/mnt/smb/" + it.key() + "/docs");
        } else {
            // The fresh record, inserted once: no shares until listed again.
            QCOMPARE(it.value(), freshMap.value(it.key()));
            QVERIFY(it.value()->shares().isEmpty());
            QVERIFY(!it.value()->isSharesLoaded());
        }
    }
}

// Takes one host through three merges: the first fill, the same names again, and one name missing.
// The local path is known only to the stored records, so it is lost if a merge swaps them for
// fresh ones.
void TestSmbTreeRecords::mergeSharesKeepsLocalPaths()
{
    auto owner = QSharedPointer<SmbHost>::create();
    SmbShareMap stored;
    for (const char* name : {"a", "b", "c"}) {
        stored.insert(name, share(name, QStringLiteral("/mnt/smb/h/") + QLatin1String(name)));
        // The test sets the upward link itself, before the merge; the last check reads it back
        // after all three merges.
        stored.value(name)->setHost(owner);
    }
    QVERIFY(owner->mergeShares(stored));
    QVERIFY(owner->isSharesLoaded());

    // Listed again under the same names: the stored records stay.
    SmbShareMap again;
    for (const char* name : {"a", "b", "c"})
        again.insert(name, share(name));
    // The names are equal, so nothing counts as changed, even though the fresh records have no
    // local path.
    QVERIFY(!owner->mergeShares(again));
    for (const char* name : {"a", "b", "c"})
        QCOMPARE(owner->shares().value(name)->localPath(), QStringLiteral("/mnt/smb/h/") + QLatin1String(name));

    // One missing: only that one goes.
    again.remove("b");
    QVERIFY(owner->mergeShares(again));
    QCOMPARE(owner->shares().keys(), QStringList({"a", "c"}));
    QCOMPARE(owner->shares().value("c")->localPath(), QStringLiteral("/mnt/smb/h/c"));
    // The fresh "a" never had a host set, so this also shows that the stored record is still the
    // one in place.
    QCOMPARE(owner->shares().value("a")->host(), owner);
}

// A workgroup is kept only if its master browser is the same in name and address, or missing on
// both sides, as for "X" in the first row. Otherwise the fresh record replaces it whole.
void TestSmbTreeRecords::mergeWorkgroups_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("fresh");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QStringList>("keptRecords");

    QTest::newRow("same master browser") << QStringList{"WG@M=10.0.0.1", "X"}
                                         << QStringList{"WG@M=10.0.0.1", "X"} << false
                                         << QStringList{"WG", "X"};
    QTest::newRow("master browser moved") << QStringList{"WG@M=10.0.0.1"} << QStringList{"WG@M=10.0.0.2"}
                                          << true << QStringList();
    QTest::newRow("master browser renamed") << QStringList{"WG@M=10.0.0.1"} << QStringList{"WG@N=10.0.0.1"}
                                            << true << QStringList();
    QTest::newRow("master browser appears") << QStringList{"WG"} << QStringList{"WG@M=10.0.0.1"} << true
                                            << QStringList();
    QTest::newRow("master browser vanishes") << QStringList{"WG@M=10.0.0.1"} << QStringList{"WG"} << true
                                             << QStringList();
    QTest::newRow("new workgroup") << QStringList{"WG"} << QStringList{"WG", "NEW"} << true
                                   << QStringList{"WG"};
    QTest::newRow("everything gone") << QStringList{"WG", "X"} << QStringList() << true << QStringList();
}

void TestSmbTreeRecords::mergeWorkgroups()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, fresh);
    QFETCH(bool, changed);
    QFETCH(QStringList, keptRecords);

    SmbBrowser browser(nullptr);
    browser.mergeWorkgroups(workgroups(stored));
    // The map holds pointers to the browser's own records, so the host added below ends up in the
    // stored tree. "STORED" and "FRESH" then tell which side's record won.
    const SmbWorkgroupMap before = browser.storedWorkgroups();
    for (const QSharedPointer<SmbWorkgroup>& workgroup : before)
        workgroup->addHost("STORED", host("STORED", "10.0.0.50"));
    const SmbWorkgroupMap freshMap = workgroups(fresh);
    for (const QSharedPointer<SmbWorkgroup>& workgroup : freshMap)
        workgroup->addHost("FRESH", host("FRESH", "10.0.0.60"));

    QCOMPARE(browser.mergeWorkgroups(freshMap), changed);
    const SmbWorkgroupMap after = browser.storedWorkgroups();
    // Whichever records win, the names left are exactly those of the fresh scan.
    QCOMPARE(after.keys(), freshMap.keys());
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const bool kept = keptRecords.contains(it.key());
        QCOMPARE(it.value(), kept ? before.value(it.key()) : freshMap.value(it.key()));
        // A kept workgroup keeps its stored hosts even though the fresh
        // record lists others.
        QCOMPARE(it.value()->hostNames(), QStringList{kept ? "STORED" : "FRESH"});
    }
}

// Merging nothing into nothing returns false but still marks the level as scanned or loaded, for
// the browser, a workgroup and a host alike. A false result therefore doesn't mean that no scan
// has happened.
void TestSmbTreeRecords::emptyIntoEmpty()
{
    SmbBrowser browser(nullptr);
    QVERIFY(!browser.isScanned());
    QVERIFY(!browser.mergeWorkgroups({}));
    QVERIFY(browser.isScanned());

    SmbWorkgroup workgroup;
    QVERIFY(!workgroup.mergeHosts({}));
    QVERIFY(workgroup.isHostsLoaded());
    SmbHost owner;
    QVERIFY(!owner.mergeShares({}));
    QVERIFY(owner.isSharesLoaded());
}

void TestSmbTreeRecords::upwardLinksTurnNull()
{
    auto child = host("H", "10.0.0.1");
    auto listed = share("s");
    listed->setHost(child);
    child->mergeShares({{"s", listed}});
    {
        // This pointer is the only lasting owner of the workgroup, so the record dies at the end
        // of the block. If the child's link upwards were a strong one, the workgroup would live on
        // through it and the null check below would fail.
        auto parent = QSharedPointer<SmbWorkgroup>::create();
        parent->setName("WG");
        child->setWorkgroup(parent);
        parent->addHost("H", child);
        QCOMPARE(child->workgroup()->name(), QStringLiteral("WG"));
        QCOMPARE(parent->removeHost("H"), 1);
        // Removing a name that is no longer there gives a count of 0.
        QCOMPARE(parent->removeHost("H"), 0);
    }
    // Held by the caller only: it keeps its shares, its workgroup is gone.
    QVERIFY(child->workgroup().isNull());
    QCOMPARE(child->shares().value("s"), listed);
    // The share's link upwards still resolves because the test holds the host itself.
    QCOMPARE(listed->host(), child);
}

QTEST_GUILESS_MAIN(TestSmbTreeRecords)
#include "tst_smbtreerecords.moc"
