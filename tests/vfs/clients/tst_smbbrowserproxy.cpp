// The SMB browser proxy's three-level cache and the differences it reports,
// against a fake VFS service on the test's private bus.

#include "fakevfsservice.h"
#include "clients/smbbrowserproxy.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// The key under which the helpers below script replies, emit signals and count calls. init() hands
// the same name to m_service->interface(), so the proxy talks to exactly the object that the tests
// script.
const QString browser = QStringLiteral("SmbBrowser");

// Wraps a share map (share name to local path, empty when there is none yet) as one variant, so
// that it travels as a single reply value of type StringMap.
QVariant v(const StringMap& map)
{
    return QVariant::fromValue(map);
}

} // namespace

// Each test scripts the replies of a fake service, drives the proxy by direct calls or by remote
// signals, and then checks three things: what the getters return, what the proxy's own signals
// carry, and how many calls reached the service. The call counts are what tell a cached answer
// from a fetched one. Getters answer before they return, while the rescan calls and the remote
// signals need the event loop, so the tests wait for those with QTRY_COMPARE or a spy.
class SmbBrowserProxyTest : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<FakeVfsService> m_service;
    std::unique_ptr<SmbBrowserProxy> m_proxy;

    // Counts the calls that reached the service, so a second read that leaves the number unchanged
    // was answered from the cache.
    int calls(const char* method) const
    {
        return m_service->callCount(browser, QLatin1String(method));
    }

    // Scripts a reply of exactly one value. The braces matter: a QStringList passed here is one
    // list argument, not one argument per string.
    void reply(const char* method, const QVariant& value)
    {
        m_service->setReply(browser, QLatin1String(method), {value});
    }

    // Plays the service's side of a signal. A failing QVERIFY in a helper records the failure but
    // returns only from the helper, so the calling test runs on.
    void emitRemote(const char* name, const QVariantList& arguments)
    {
        QVERIFY(m_service->emitSignal(browser, QLatin1String(name), arguments));
    }

    // Remote signals arrive in order: once this one has been relayed, every
    // one sent before it has been handled.
    void sync()
    {
        // The spy has to exist before the signal is sent. workgroupAdded serves as the marker
        // because the proxy relays it at once and leaves its cache alone, but a test that counts
        // workgroupsChanged would see this extra one.
        QSignalSpy spy(m_proxy.get(), &SmbBrowserProxy::workgroupsChanged);
        emitRemote("workgroupAdded", {QStringLiteral("sync")});
        QVERIFY(spy.wait());
    }

    // Workgroup W with host H whose shares are loaded.
    void loadHost(const StringMap& shares)
    {
        reply("workgroups", QStringList{QStringLiteral("W")});
        reply("hosts", QStringList{QStringLiteral("H")});
        reply("shares", v(shares));
        QCOMPARE(m_proxy->workgroups(), QStringList{QStringLiteral("W")});
        QCOMPARE(m_proxy->hosts(QStringLiteral("W")), QStringList{QStringLiteral("H")});
        QCOMPARE(m_proxy->shares(QStringLiteral("H"), QStringLiteral("W")), shares);
    }

private Q_SLOTS:
    // One service serves the whole run; only its scripted state is reset between tests.
    void initTestCase()
    {
        m_service = std::make_unique<FakeVfsService>();
        QVERIFY(m_service->start());
    }

    void cleanupTestCase() { m_service.reset(); }

    // Gives each test a new proxy, and with it an empty cache, so that no test depends on what
    // another one loaded.
    void init()
    {
        m_service->reset();
        // The three rescan methods answer with an empty argument list, a plain acknowledgement.
        // Their results come later, as the rescan...Finished signals that a test emits itself.
        for (const char* method : {"rescan", "rescanWorkgroup", "rescanHost"})
            m_service->setReply(browser, QLatin1String(method), {});
        m_proxy = std::make_unique<SmbBrowserProxy>(m_service->interface(browser));
    }

    // Drops the proxy after each test, so it is gone before cleanupTestCase() destroys the service
    // it talks to.
    void cleanup() { m_proxy.reset(); }

    void levelsAreFetchedOnceInNameOrder()
    {
        // The names are scripted out of order on purpose: WORK, HOME must come back as HOME, WORK,
        // which shows that the proxy sorts them.
        reply("workgroups", QStringList{QStringLiteral("WORK"), QStringLiteral("HOME")});
        reply("hosts", QStringList{QStringLiteral("zeta"), QStringLiteral("alpha")});
        reply("shares", v({{QStringLiteral("pub"), QString()}}));
        // The first round fills the three levels, the second must be answered from them. With two
        // rounds and a working cache each count below is 1; without one it would be 2.
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(m_proxy->workgroups(), (QStringList{QStringLiteral("HOME"), QStringLiteral("WORK")}));
            QCOMPARE(m_proxy->hosts(QStringLiteral("WORK")),
                     (QStringList{QStringLiteral("alpha"), QStringLiteral("zeta")}));
            QCOMPARE(m_proxy->shares(QStringLiteral("zeta"), QStringLiteral("WORK")).keys(),
                     QStringList{QStringLiteral("pub")});
        }
        QCOMPARE(calls("workgroups"), 1);
        QCOMPARE(calls("hosts"), 1);
        QCOMPARE(calls("shares"), 1);
        // Pins the argument order of the remote call, host before workgroup, which two plain
        // strings would not reveal if swapped.
        QCOMPARE(m_service->calls(browser, QStringLiteral("shares")).at(0),
                 (QVariantList{QStringLiteral("zeta"), QStringLiteral("WORK")}));
    }

    // A getter does not load the level above it. OTHER is not among the loaded workgroups, and W
    // is known but its hosts were never read, so both questions end in the cache with an empty
    // answer and no call.
    void unknownParentsAnswerWithoutCall()
    {
        reply("workgroups", QStringList{QStringLiteral("W")});
        m_proxy->workgroups();
        QVERIFY(m_proxy->hosts(QStringLiteral("OTHER")).isEmpty());
        QVERIFY(m_proxy->shares(QStringLiteral("h"), QStringLiteral("W")).isEmpty());
        QCOMPARE(calls("hosts"), 0);
        QCOMPARE(calls("shares"), 0);
    }

    void absentServiceGivesEmptyLevels()
    {
        // This service has a name of its own and is never started, so calls to it fail. Every
        // getter has to turn that into an empty value.
        FakeVfsService absent(QStringLiteral("kavolinux.marlin.vfs.absent"));
        SmbBrowserProxy proxy(absent.interface(browser));
        QVERIFY(proxy.workgroups().isEmpty());
        QVERIFY(proxy.hosts(QStringLiteral("W")).isEmpty());
        QVERIFY(proxy.smbNetworkLocalPath().isEmpty());
        QVERIFY(proxy.hostIp(QStringLiteral("h"), QStringLiteral("W")).isEmpty());
        QVERIFY(proxy.shareLocalPath(QStringLiteral("s"), QStringLiteral("h"), QStringLiteral("W"),
                                     QString()).isEmpty());
    }

    // Paths and addresses are asked for anew each time, so two reads of smbNetworkLocalPath make
    // two calls, unlike the three cached levels.
    void uncachedCallsPassArguments()
    {
        reply("smbNetworkLocalPath", QStringLiteral("/run/m/smb"));
        reply("shareLocalPath", QStringLiteral("/run/m/smb/h/s"));
        reply("hostIp", QStringLiteral("10.0.0.2"));
        QCOMPARE(m_proxy->smbNetworkLocalPath(), QStringLiteral("/run/m/smb"));
        QCOMPARE(m_proxy->smbNetworkLocalPath(), QStringLiteral("/run/m/smb"));
        QCOMPARE(calls("smbNetworkLocalPath"), 2);
        QCOMPARE(m_proxy->shareLocalPath(QStringLiteral("s"), QStringLiteral("h"),
                                         QStringLiteral("W"), QStringLiteral("h.realm")),
                 QStringLiteral("/run/m/smb/h/s"));
        // All four strings have to arrive in the order share, host, workgroup, and last the value
        // that the caller gave as the fourth argument.
        QCOMPARE(m_service->calls(browser, QStringLiteral("shareLocalPath")).at(0),
                 (QVariantList{QStringLiteral("s"), QStringLiteral("h"), QStringLiteral("W"),
                               QStringLiteral("h.realm")}));
        QCOMPARE(m_proxy->hostIp(QStringLiteral("h"), QStringLiteral("W")),
                 QStringLiteral("10.0.0.2"));
    }

    void firstRescanLoadsWorkgroupsThenStarts()
    {
        reply("workgroups", QStringList{QStringLiteral("W1"), QStringLiteral("W2")});
        QSignalSpy changed(m_proxy.get(), &SmbBrowserProxy::workgroupsChanged);
        m_proxy->rescan();
        // Checked without waiting: rescan() on an empty cache reads the workgroups and announces
        // them before it returns. The names come in the service's order as added, with an empty
        // removed list.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toStringList(),
                 (QStringList{QStringLiteral("W1"), QStringLiteral("W2")}));
        QVERIFY(changed.at(0).at(1).toStringList().isEmpty());
        // The remote rescan is only sent, not waited for, so its arrival has to be polled.
        QTRY_COMPARE(calls("rescan"), 1);

        QSignalSpy notChanged(m_proxy.get(), &SmbBrowserProxy::workgroupsNotChanged);
        // False means that the rescan found no change. The proxy passes this on as
        // workgroupsNotChanged and does not fetch again, so the count of workgroups calls stays at
        // 1.
        emitRemote("rescanFinished", {false});
        QVERIFY(notChanged.wait());
        QCOMPARE(calls("workgroups"), 1);

        // Loaded now: the next rescan only starts.
        m_proxy->rescan();
        QTRY_COMPARE(calls("rescan"), 2);
        QCOMPARE(changed.count(), 1);
    }

    // An empty first load has nothing to announce, so workgroupsChanged stays silent, yet the
    // remote rescan is started all the same.
    void rescanWithoutWorkgroupsSignalsNothingFirst()
    {
        reply("workgroups", QStringList());
        QSignalSpy changed(m_proxy.get(), &SmbBrowserProxy::workgroupsChanged);
        m_proxy->rescan();
        QCOMPARE(changed.count(), 0);
        QTRY_COMPARE(calls("rescan"), 1);
    }

    void changedRescanMergesWorkgroups()
    {
        loadHost({{QStringLiteral("s"), QString()}});
        QSignalSpy changed(m_proxy.get(), &SmbBrowserProxy::workgroupsChanged);

        // Same names: two empty lists.
        emitRemote("rescanFinished", {true});
        QVERIFY(changed.wait());
        QVERIFY(changed.at(0).at(0).toStringList().isEmpty());
        QVERIFY(changed.at(0).at(1).toStringList().isEmpty());
        QCOMPARE(m_proxy->shares(QStringLiteral("H"), QStringLiteral("W")).size(), 1);

        // From W to X, A: both new names are added and W is removed. The signal lists the added
        // names as the service sent them, X before A, while workgroups() returns the sorted A, X.
        reply("workgroups", QStringList{QStringLiteral("X"), QStringLiteral("A")});
        emitRemote("rescanFinished", {true});
        QVERIFY(changed.wait());
        QCOMPARE(changed.at(1).at(0).toStringList(), (QStringList{QStringLiteral("X"), QStringLiteral("A")}));
        QCOMPARE(changed.at(1).at(1).toStringList(), QStringList{QStringLiteral("W")});
        QCOMPARE(m_proxy->workgroups(), (QStringList{QStringLiteral("A"), QStringLiteral("X")}));
        // The removed workgroup took its hosts along.
        QVERIFY(m_proxy->hosts(QStringLiteral("W")).isEmpty());
        // The one call dates from loadHost(). The empty answer for W therefore came from the
        // cache, without asking the service about a removed workgroup.
        QCOMPARE(calls("hosts"), 1);
    }

    // With nothing cached, every fetched name counts as added. That fetch also fills the level, so
    // the later workgroups() makes no second call.
    void changedRescanBeforeFirstReadLoadsTheLevel()
    {
        reply("workgroups", QStringList{QStringLiteral("B"), QStringLiteral("A")});
        QSignalSpy changed(m_proxy.get(), &SmbBrowserProxy::workgroupsChanged);
        emitRemote("rescanFinished", {true});
        QVERIFY(changed.wait());
        QCOMPARE(changed.at(0).at(0).toStringList(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
        QCOMPARE(m_proxy->workgroups(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(calls("workgroups"), 1);
    }

    void workgroupRescan()
    {
        reply("workgroups", QStringList{QStringLiteral("W")});
        m_proxy->workgroups();
        reply("hosts", QStringList{QStringLiteral("h1"), QStringLiteral("h2")});

        // A workgroup the cache does not hold is added and loaded first.
        QSignalSpy updated(m_proxy.get(), &SmbBrowserProxy::workgroupUpdated);
        m_proxy->rescanWorkgroup(QStringLiteral("NEW"));
        // As in rescan(), the first load is reported before the call returns, with all hosts as
        // added, and only then does the remote rescan arrive.
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.at(0).at(0).toString(), QStringLiteral("NEW"));
        QCOMPARE(updated.at(0).at(1).toStringList(), (QStringList{QStringLiteral("h1"), QStringLiteral("h2")}));
        QTRY_COMPARE(calls("rescanWorkgroup"), 1);
        QCOMPARE(m_service->calls(browser, QStringLiteral("rescanWorkgroup")).at(0),
                 QVariantList{QStringLiteral("NEW")});

        // The cache holds h1, h2 and the service now answers h3, h1. So h3 is added, h2 is
        // removed, and h1, found on both sides, is in neither list.
        reply("hosts", QStringList{QStringLiteral("h3"), QStringLiteral("h1")});
        emitRemote("rescanWorkgroupFinished", {QStringLiteral("NEW"), true});
        QVERIFY(updated.wait());
        QCOMPARE(updated.at(1).at(1).toStringList(), QStringList{QStringLiteral("h3")});
        QCOMPARE(updated.at(1).at(2).toStringList(), QStringList{QStringLiteral("h2")});
        QCOMPARE(m_proxy->hosts(QStringLiteral("NEW")), (QStringList{QStringLiteral("h1"), QStringLiteral("h3")}));

        // Unchanged, and a workgroup the cache does not hold: the first is
        // reported, the second not at all.
        QSignalSpy notUpdated(m_proxy.get(), &SmbBrowserProxy::workgroupNotUpdated);
        // GONE is sent first on purpose. Signals are handled in order, so when the report for NEW
        // arrives, GONE has been dealt with too, and the unchanged counts show that it caused
        // neither a report nor a fetch. The two hosts calls are the first load and the refetch for
        // NEW.
        emitRemote("rescanWorkgroupFinished", {QStringLiteral("GONE"), true});
        emitRemote("rescanWorkgroupFinished", {QStringLiteral("NEW"), false});
        QVERIFY(notUpdated.wait());
        QCOMPARE(notUpdated.count(), 1);
        QCOMPARE(updated.count(), 2);
        QCOMPARE(calls("hosts"), 2);
    }

    void hostRescanReportsShareDifferences()
    {
        loadHost({{QStringLiteral("docs"), QStringLiteral("/m/docs")},
                  {QStringLiteral("stay"), QString()}});

        // A local path that the service made for a cached share.
        QSignalSpy shareUpdated(m_proxy.get(), &SmbBrowserProxy::shareUpdated);
        // The update is stored in the cache as well as relayed: stay had an empty path and now has
        // /m/stay, which the merge below relies on.
        emitRemote("shareUpdated", {QStringLiteral("stay"), QStringLiteral("H"), QStringLiteral("W"),
                                    QStringLiteral("/m/stay")});
        QVERIFY(shareUpdated.wait());
        QCOMPARE(shareUpdated.at(0).at(3).toString(), QStringLiteral("/m/stay"));

        // The new answer drops docs, adds pub and gives stay without a path. Only names decide
        // what is added or removed, so stay is in neither map, and its known path /m/stay survives
        // the empty one.
        reply("shares", v({{QStringLiteral("stay"), QString()}, {QStringLiteral("pub"), QStringLiteral("/m/pub")}}));
        QSignalSpy hostUpdated(m_proxy.get(), &SmbBrowserProxy::hostUpdated);
        emitRemote("rescanHostFinished", {QStringLiteral("H"), QStringLiteral("W"), true});
        QVERIFY(hostUpdated.wait());
        QCOMPARE(hostUpdated.at(0).at(2).value<StringMap>(),
                 (StringMap{{QStringLiteral("pub"), QStringLiteral("/m/pub")}}));
        // A removed share is reported with the path it had in the cache, since the service's new
        // answer no longer names it.
        QCOMPARE(hostUpdated.at(0).at(3).value<StringMap>(),
                 (StringMap{{QStringLiteral("docs"), QStringLiteral("/m/docs")}}));
        QCOMPARE(m_proxy->shares(QStringLiteral("H"), QStringLiteral("W")),
                 (StringMap{{QStringLiteral("pub"), QStringLiteral("/m/pub")},
                            {QStringLiteral("stay"), QStringLiteral("/m/stay")}}));

        QSignalSpy notUpdated(m_proxy.get(), &SmbBrowserProxy::hostNotUpdated);
        // The unknown host goes first, so the report for H shows that it was handled and ignored.
        // Of the two shares calls one is from loadHost() and one from the changed rescan.
        emitRemote("rescanHostFinished", {QStringLiteral("nohost"), QStringLiteral("W"), true});
        emitRemote("rescanHostFinished", {QStringLiteral("H"), QStringLiteral("W"), false});
        QVERIFY(notUpdated.wait());
        QCOMPARE(hostUpdated.count(), 1);
        QCOMPARE(calls("shares"), 2);
    }

    // An error reply counts as an empty answer: the cached share a is reported as removed and
    // nothing as added.
    void failedFetchReportsEverythingRemoved()
    {
        loadHost({{QStringLiteral("a"), QStringLiteral("/m/a")}});
        m_service->setError(browser, QStringLiteral("shares"), QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                            QStringLiteral("x"));
        QSignalSpy hostUpdated(m_proxy.get(), &SmbBrowserProxy::hostUpdated);
        emitRemote("rescanHostFinished", {QStringLiteral("H"), QStringLiteral("W"), true});
        QVERIFY(hostUpdated.wait());
        QVERIFY(hostUpdated.at(0).at(2).value<StringMap>().isEmpty());
        QCOMPARE(hostUpdated.at(0).at(3).value<StringMap>().keys(), QStringList{QStringLiteral("a")});
    }

    // Neither workgroups nor hosts were read before, yet the shares of H are fetched and reported
    // before rescanHost() returns. The user name is not needed for that load, it only goes along
    // with the remote rescan.
    void hostRescanLoadsSharesFirst()
    {
        reply("shares", v({{QStringLiteral("s"), QString()}}));
        QSignalSpy hostUpdated(m_proxy.get(), &SmbBrowserProxy::hostUpdated);
        m_proxy->rescanHost(QStringLiteral("H"), QStringLiteral("W"), QStringLiteral("bob"));
        QCOMPARE(hostUpdated.count(), 1);
        QCOMPARE(hostUpdated.at(0).at(2).value<StringMap>().keys(), QStringList{QStringLiteral("s")});
        QTRY_COMPARE(calls("rescanHost"), 1);
        QCOMPARE(m_service->calls(browser, QStringLiteral("rescanHost")).at(0),
                 (QVariantList{QStringLiteral("H"), QStringLiteral("W"), QStringLiteral("bob")}));
    }

    // The host is cached but its shares are not, so there is no entry to hold the path. The update
    // is neither announced nor remembered: the later fetch gives s the empty path of the service's
    // answer, not /m/s.
    void shareUpdateOfUnloadedHostIsDropped()
    {
        reply("workgroups", QStringList{QStringLiteral("W")});
        reply("hosts", QStringList{QStringLiteral("H")});
        m_proxy->workgroups();
        m_proxy->hosts(QStringLiteral("W"));
        QSignalSpy shareUpdated(m_proxy.get(), &SmbBrowserProxy::shareUpdated);
        emitRemote("shareUpdated", {QStringLiteral("s"), QStringLiteral("H"), QStringLiteral("W"),
                                    QStringLiteral("/m/s")});
        sync();
        // Proving that a signal was not sent needs sync() first; without it the count could be 0
        // merely because the update had not arrived yet.
        QCOMPARE(shareUpdated.count(), 0);
        reply("shares", v({{QStringLiteral("s"), QString()}}));
        QCOMPARE(m_proxy->shares(QStringLiteral("H"), QStringLiteral("W")).value(QStringLiteral("s")),
                 QString());
    }

    void singleChangesPassThroughWithoutTouchingTheCache()
    {
        reply("workgroups", QStringList{QStringLiteral("W")});
        m_proxy->workgroups();
        QSignalSpy changed(m_proxy.get(), &SmbBrowserProxy::workgroupsChanged);
        QSignalSpy updated(m_proxy.get(), &SmbBrowserProxy::workgroupUpdated);
        emitRemote("workgroupAdded", {QStringLiteral("NEW")});
        emitRemote("workgroupRemoved", {QStringLiteral("W")});
        emitRemote("hostAdded", {QStringLiteral("W"), QStringLiteral("h1")});
        emitRemote("hostRemoved", {QStringLiteral("W"), QStringLiteral("h2")});
        // The host signals are sent last, so once both are relayed the two workgroup signals
        // before them have been relayed as well.
        QTRY_COMPARE(updated.count(), 2);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed.at(0), (QVariantList{QStringList{QStringLiteral("NEW")}, QStringList()}));
        QCOMPARE(changed.at(1), (QVariantList{QStringList(), QStringList{QStringLiteral("W")}}));
        QCOMPARE(updated.at(0),
                 (QVariantList{QStringLiteral("W"), QStringList{QStringLiteral("h1")}, QStringList()}));
        QCOMPARE(updated.at(1),
                 (QVariantList{QStringLiteral("W"), QStringList(), QStringList{QStringLiteral("h2")}}));
        // NEW was announced and W reported as removed, but the cached level still holds just W.
        QCOMPARE(m_proxy->workgroups(), QStringList{QStringLiteral("W")});
    }

    // A listing thread fetches a host's shares while the service gives one of
    // them its local path: the path is kept and announced afterwards.
    void shareUpdateDuringFetchOnAnotherThreadIsKept()
    {
        reply("workgroups", QStringList{QStringLiteral("W")});
        reply("hosts", QStringList{QStringLiteral("H")});
        m_proxy->workgroups();
        m_proxy->hosts(QStringLiteral("W"));
        QSemaphore release;
        // Holds the reply back until the test releases it. The handler must not run on the test's
        // own thread, which has to go on sending signals while the fetch is open.
        m_service->setHandler(browser, QStringLiteral("shares"), [&](const QDBusMessage& call) {
            release.acquire();
            return call.createReply(v({{QStringLiteral("s"), QString()}}));
        });
        StringMap seenByThread;
        std::unique_ptr<QThread> thread(QThread::create([&] {
            seenByThread = m_proxy->shares(QStringLiteral("H"), QStringLiteral("W"));
        }));
        thread->start();
        // The call is counted before its handler returns, so a count of 1 means that the other
        // thread is now waiting in its fetch.
        QTRY_COMPARE(calls("shares"), 1);

        QSignalSpy shareUpdated(m_proxy.get(), &SmbBrowserProxy::shareUpdated);
        emitRemote("shareUpdated", {QStringLiteral("s"), QStringLiteral("H"), QStringLiteral("W"),
                                    QStringLiteral("/m/s")});
        sync();
        // The update has reached the proxy but is held back, since the shares it belongs to are
        // still being fetched.
        QCOMPARE(shareUpdated.count(), 0);
        release.release();
        // Joining the thread makes seenByThread readable without a lock. This wait runs no event
        // loop, so the fetch has to complete without help from the test's thread.
        QVERIFY(thread->wait(10000));
        // The service's reply carried an empty path for s. The thread nevertheless sees /m/s, so
        // the held update is merged before shares() returns.
        QCOMPARE(seenByThread.value(QStringLiteral("s")), QStringLiteral("/m/s"));
        // The announcement comes only once this thread's event loop runs again, after the result
        // is already in the cache.
        QVERIFY(shareUpdated.wait());
        QCOMPARE(shareUpdated.at(0),
                 (QVariantList{QStringLiteral("s"), QStringLiteral("H"), QStringLiteral("W"),
                               QStringLiteral("/m/s")}));
    }
};

QTEST_GUILESS_MAIN(SmbBrowserProxyTest)
#include "tst_smbbrowserproxy.moc"
