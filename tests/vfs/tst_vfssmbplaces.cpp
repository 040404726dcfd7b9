// The SMB network below the Samba place: filled level by level from the SMB
// browser of a fake VFS service, and changed by the browser's rescans. The
// cases build on each other in order, as the tree of one process does.

#include "mounting/entrywatcher.h"
#include "fakevfsservice.h"
#include "clients/smbbrowserproxy.h"
#include "stringmaps.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QHash>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// Replies, handlers, call counts and signals are all addressed to the fake service under this one
// name.
const QString browser = QStringLiteral("SmbBrowser");

// Folds path, type and local path into one string, so that a single comparison covers all three.
// An entry without a local path ends right after the "@", as in "Samba/WG1 #1006 @".
QString describe(const Entry& entry)
{
    return QStringLiteral("%1 #%2 @%3").arg(entry.path()).arg(entry.type()).arg(entry.localPath());
}

QStringList describe(const EntryList& entries)
{
    QStringList result;
    for (const Entry& entry : entries)
        result.append(describe(entry));
    return result;
}

// Takes the first argument of each recorded emission, in the order of emission. It fits only
// signals whose first argument is an Entry, as those of the entry watcher are here.
QStringList spiedPaths(const QSignalSpy& spy)
{
    QStringList paths;
    for (const QList<QVariant>& arguments : spy)
        paths.append(arguments.constFirst().value<Entry>().path());
    return paths;
}

} // namespace

class TestVfsSmbPlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs these slots in the order of declaration, which is therefore part of the test. A
    // case added, moved or run alone changes the filled levels and the call totals that later
    // cases expect.
    void initTestCase();
    void startUpAsksNothing();
    void lookupFillsTheLevelAbove();
    void listingAgainAsksNothing();
    void shareLookupFillsItsHost();
    void emptyLevelIsReset();
    void fillingOnAPoolThread();
    void shareUpdated();
    void rescanOfWorkgroups();
    void rescanOfHosts();
    void rescanOfShares();

private:
    // The total since the service was set up, not since the start of the current case, as nothing
    // here resets it. Later cases therefore compare with running totals.
    int calls(const char* method) const
    {
        return m_service.callCount(browser, QLatin1String(method));
    }
    void setWorkgroups(const QStringList& workgroups);
    // Keyed by workgroup. Each call replaces the whole table, so workgroups that must keep their
    // hosts have to be passed again.
    void setHosts(const QHash<QString, QStringList>& hosts);
    // Keyed by "workgroup/host".
    void setShares(const QHash<QString, StringMap>& shares);

    FakeVfsService m_service;
};

void TestVfsSmbPlaces::setWorkgroups(const QStringList& workgroups)
{
    m_service.setReply(browser, QStringLiteral("workgroups"), {workgroups});
}

void TestVfsSmbPlaces::setHosts(const QHash<QString, QStringList>& hosts)
{
    // The table is captured by copy because the handler runs long after this method has returned.
    // A workgroup missing from it is answered with an empty list, and QVariant makes the list one
    // single reply argument.
    m_service.setHandler(browser, QStringLiteral("hosts"), [hosts](const QDBusMessage& call) {
        return call.createReply(QVariant(hosts.value(call.arguments().value(0).toString())));
    });
}

void TestVfsSmbPlaces::setShares(const QHash<QString, StringMap>& shares)
{
    m_service.setHandler(browser, QStringLiteral("shares"), [shares](const QDBusMessage& call) {
        // The call passes the host first and the workgroup second, so the key turns them round:
        // the arguments "H1", "WG1" look up "WG1/H1". An unknown key yields an empty map.
        const QString key = call.arguments().value(1).toString() + QLatin1Char('/')
            + call.arguments().value(0).toString();
        return call.createReply(QVariant::fromValue(shares.value(key)));
    });
}

void TestVfsSmbPlaces::initTestCase()
{
    // Settings, replies and the running service are all in place before the first VFS::ptr() call
    // at the end of this method.
    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    setWorkgroups({QStringLiteral("WG1"), QStringLiteral("WG2")});
    // WG2 gets no hosts here, which gives emptyLevelIsReset() its empty level.
    setHosts({{QStringLiteral("WG1"), {QStringLiteral("H1"), QStringLiteral("H2")}}});
    StringMap h1;
    h1.insert(QStringLiteral("data"), QStringLiteral("/smb/WG1/H1/data"));
    // Not mounted yet.
    h1.insert(QStringLiteral("pub"), QString());
    StringMap h2;
    h2.insert(QStringLiteral("backup"), QStringLiteral("/smb/WG1/H2/backup"));
    setShares({{QStringLiteral("WG1/H1"), h1}, {QStringLiteral("WG1/H2"), h2}});
    // The rescan methods are answered with nothing. The rescan cases emit the matching finished
    // signals themselves, after they have changed the replies.
    for (const char* method : {"rescan", "rescanWorkgroup", "rescanHost"})
        m_service.setReply(browser, QLatin1String(method), {});
    QVERIFY(m_service.start());

    // Has to be registered before the call that logs the message. Qt Test also fails the case if
    // the message never comes.
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QVERIFY(!VFS::ptr()->sambaNetworkEntry().isNull());
}

void TestVfsSmbPlaces::startUpAsksNothing()
{
    QCOMPARE(calls("workgroups") + calls("hosts") + calls("shares"), 0);
    // The Samba place reports children without asking for them.
    QVERIFY(VFS::ptr()->placeBase()->hasChilds(VFS::ptr()->sambaNetworkEntry()));
    // Still zero, so the positive answer above came from a level that has not been filled yet.
    QCOMPARE(calls("workgroups"), 0);
}

void TestVfsSmbPlaces::lookupFillsTheLevelAbove()
{
    VFS* vfs = VFS::ptr();
    const VFSPlaceBase* base = vfs->placeBase();
    // The two signals bracket one filling of a level, so equal counts show that each start had its
    // end.
    QSignalSpy started(vfs, &VFS::longTimeOperationStarted);
    QSignalSpy finished(vfs, &VFS::longTimeOperationFinished);

    // Two levels below the pending Samba place nothing is found or asked.
    QVERIFY(base->placeEntry(QStringLiteral("Samba/WG1/H1")).isNull());
    // The arguments run from the inside out: share, host, workgroup. The path of the entry runs
    // the other way, as in "Samba/WG1/H1/data".
    QVERIFY(vfs->smbShareEntry(QStringLiteral("data"), QStringLiteral("H1"), QStringLiteral("WG1"))
                .isNull());
    QCOMPARE(calls("workgroups"), 0);
    QCOMPARE(started.size(), 0);

    // One level below, the Samba place is filled first.
    QCOMPARE(describe(base->placeEntry(QStringLiteral("Samba/WG1"))),
             QStringLiteral("Samba/WG1 #1006 @"));
    QCOMPARE(calls("workgroups"), 1);
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);
}

void TestVfsSmbPlaces::listingAgainAsksNothing()
{
    VFS* vfs = VFS::ptr();
    QSignalSpy started(vfs, &VFS::longTimeOperationStarted);
    // The level was filled by the look-up of WG1 in the case before, which brought in WG2 as well.
    // The total of one call and the silent spy show that the listing is served from what is
    // already held.
    const EntryList workgroups = vfs->childs(vfs->sambaNetworkEntry(), {});
    QCOMPARE(describe(workgroups), (QStringList{"Samba/WG1 #1006 @", "Samba/WG2 #1006 @"}));
    QCOMPARE(calls("workgroups"), 1);
    QCOMPARE(started.size(), 0);
}

void TestVfsSmbPlaces::shareLookupFillsItsHost()
{
    VFS* vfs = VFS::ptr();
    const VFSPlaceBase* base = vfs->placeBase();
    QSignalSpy started(vfs, &VFS::longTimeOperationStarted);
    QSignalSpy finished(vfs, &VFS::longTimeOperationFinished);

    // The workgroup two levels up is still pending.
    QVERIFY(vfs->smbShareEntry(QStringLiteral("data"), QStringLiteral("H1"), QStringLiteral("WG1"))
                .isNull());
    QCOMPARE(calls("hosts"), 0);

    // WG1 itself is known, so finding it asks nothing. Listing its children is what sends the
    // "hosts" call.
    const Entry workgroup = base->placeEntry(QStringLiteral("Samba/WG1"));
    QCOMPARE(describe(base->childEntries(workgroup)),
             (QStringList{"Samba/WG1/H1 #1007 @", "Samba/WG1/H2 #1007 @"}));
    // The outer list holds the recorded calls and the inner one the arguments of a call, so this
    // checks both that there was one call and that it named WG1.
    QCOMPARE(m_service.calls(browser, QStringLiteral("hosts")),
             QList<QVariantList>{{QStringLiteral("WG1")}});
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);

    // Now the host right above the share is filled by the look-up.
    const Entry data =
        vfs->smbShareEntry(QStringLiteral("data"), QStringLiteral("H1"), QStringLiteral("WG1"));
    QCOMPARE(describe(data), QStringLiteral("Samba/WG1/H1/data #4001 @/smb/WG1/H1/data"));
    QCOMPARE(m_service.calls(browser, QStringLiteral("shares")),
             (QList<QVariantList>{{QStringLiteral("H1"), QStringLiteral("WG1")}}));
    QCOMPARE(started.size(), 2);
    QCOMPARE(finished.size(), 2);

    // The look-up of "data" brought in all shares of H1, so this listing finds "pub" too without a
    // second call. The local path of "pub" is empty because its mapped value is.
    const Entry host = base->placeEntry(QStringLiteral("Samba/WG1/H1"));
    QCOMPARE(describe(base->childEntries(host)),
             (QStringList{"Samba/WG1/H1/data #4001 @/smb/WG1/H1/data",
                          "Samba/WG1/H1/pub #4001 @"}));
    QCOMPARE(calls("shares"), 1);
    QCOMPARE(vfs->smbWorkgroup(data), QStringLiteral("WG1"));
    QCOMPARE(vfs->smbHost(data), QStringLiteral("H1"));
}

void TestVfsSmbPlaces::emptyLevelIsReset()
{
    VFS* vfs = VFS::ptr();
    const VFSPlaceBase* base = vfs->placeBase();
    QSignalSpy started(vfs, &VFS::longTimeOperationStarted);
    QSignalSpy finished(vfs, &VFS::longTimeOperationFinished);
    QSignalSpy reset(vfs->entryWatcher(), &EntryWatcher::entryReset);

    const Entry workgroup = base->placeEntry(QStringLiteral("Samba/WG2"));
    // A level that turns out empty is announced by one reset of the parent, since there is no
    // child to report.
    QVERIFY(base->childEntries(workgroup).isEmpty());
    QCOMPARE(spiedPaths(reset), QStringList{QStringLiteral("Samba/WG2")});
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);

    // Filled, though empty: asked once.
    QVERIFY(base->childEntries(workgroup).isEmpty());
    // One call for WG1 in the case before and one for WG2 here. The second listing above added
    // none.
    QCOMPARE(calls("hosts"), 2);
    QCOMPARE(reset.size(), 1);
    // Once filled, the level answers from its real content, unlike the pending Samba place, which
    // reported children before anything was known.
    QVERIFY(!base->hasChilds(workgroup));
}

void TestVfsSmbPlaces::fillingOnAPoolThread()
{
    VFS* vfs = VFS::ptr();
    // H2 is known from the host list of WG1, but its shares have not been asked for yet. Only such
    // a pending host makes the listing below fill anything.
    const Entry host = vfs->placeBase()->placeEntry(QStringLiteral("Samba/WG1/H2"));
    QThread* startedOn = nullptr;
    QThread* finishedOn = nullptr;
    // The direct connection runs the lambda on the emitting thread, which is what gets recorded.
    // An automatic one would queue it to the thread of the test object, which is blocked during
    // the listing, and the pointer would stay null.
    const auto onStarted = connect(vfs, &VFS::longTimeOperationStarted, this,
                                   [&] { startedOn = QThread::currentThread(); },
                                   Qt::DirectConnection);
    const auto onFinished = connect(vfs, &VFS::longTimeOperationFinished, this,
                                    [&] { finishedOn = QThread::currentThread(); },
                                    Qt::DirectConnection);

    // As a folder listing does: the filler runs on the thread that asks.
    QThread* poolThread = nullptr;
    QFuture<EntryList> listing = QtConcurrent::run([&] {
        poolThread = QThread::currentThread();
        return vfs->placeBase()->childEntries(host);
    });
    // Blocks without running an event loop, so the whole filling has to complete without help from
    // this thread. It also keeps the locals alive that the lambda captures by reference.
    listing.waitForFinished();
    // The VFS outlives this case, so both lambdas must be gone before the local pointers they
    // write to.
    disconnect(onStarted);
    disconnect(onFinished);

    QCOMPARE(describe(listing.result()),
             QStringList{"Samba/WG1/H2/backup #4001 @/smb/WG1/H2/backup"});
    // Without this check the two comparisons below would prove nothing about a second thread.
    QVERIFY(poolThread != QThread::currentThread());
    QCOMPARE(startedOn, poolThread);
    QCOMPARE(finishedOn, poolThread);
}

void TestVfsSmbPlaces::shareUpdated()
{
    VFS* vfs = VFS::ptr();
    QSignalSpy updated(vfs, &VFS::smbShareUpdated);
    QSignalSpy reset(vfs->entryWatcher(), &EntryWatcher::entryReset);

    // A share the browser does not hold changes nothing; then the mounted one.
    QVERIFY(m_service.emitSignal(browser, QStringLiteral("shareUpdated"),
                                 {QStringLiteral("none"), QStringLiteral("H1"),
                                  QStringLiteral("WG1"), QStringLiteral("/smb/none")}));
    QVERIFY(m_service.emitSignal(browser, QStringLiteral("shareUpdated"),
                                 {QStringLiteral("pub"), QStringLiteral("H1"),
                                  QStringLiteral("WG1"), QStringLiteral("/smb/WG1/H1/pub")}));
    QVERIFY(updated.wait(10000));
    // Both signals come from the same sender in order, so an update for "none" would have arrived
    // first. It would then show up in this count or in the description below.
    QCOMPARE(updated.size(), 1);
    QCOMPARE(describe(updated.constFirst().constFirst().value<Entry>()),
             QStringLiteral("Samba/WG1/H1/pub #4001 @/smb/WG1/H1/pub"));
    QCOMPARE(spiedPaths(reset), QStringList{QStringLiteral("Samba/WG1/H1/pub")});
    QCOMPARE(vfs->localPath(QStringLiteral("Samba/WG1/H1/pub")),
             QStringLiteral("/smb/WG1/H1/pub"));
}

void TestVfsSmbPlaces::rescanOfWorkgroups()
{
    VFS* vfs = VFS::ptr();
    QSignalSpy created(vfs->entryWatcher(), &EntryWatcher::entryCreated);
    QSignalSpy deleted(vfs->entryWatcher(), &EntryWatcher::entryDeleted);
    // The new replies must be set before the finished signal, which makes the VFS read the level
    // again. Compared with the old list, WG1 stays, WG2 goes and WG3 is new.
    setWorkgroups({QStringLiteral("WG1"), QStringLiteral("WG3")});
    setHosts({{QStringLiteral("WG1"), {QStringLiteral("H1"), QStringLiteral("H2")}},
              {QStringLiteral("WG3"), {QStringLiteral("H9")}}});

    vfs->smbBrowser()->rescan();
    QVERIFY(m_service.emitSignal(browser, QStringLiteral("rescanFinished"), {true}));
    QVERIFY(deleted.wait(10000));
    // Checked without a wait of its own, so the creation has to be reported by the time the wait
    // for the deletion returns.
    QCOMPARE(spiedPaths(created), QStringList{QStringLiteral("Samba/WG3")});
    QCOMPARE(spiedPaths(deleted), QStringList{QStringLiteral("Samba/WG2")});
    const VFSPlaceBase* base = vfs->placeBase();
    QCOMPARE(base->childEntries(vfs->sambaNetworkEntry()).paths(),
             (QStringList{QStringLiteral("Samba/WG1"), QStringLiteral("Samba/WG3")}));
    QVERIFY(!base->hasPlace(QStringLiteral("Samba/WG2")));
    // The new workgroup is filled on first use like the others.
    QCOMPARE(base->childEntries(base->placeEntry(QStringLiteral("Samba/WG3"))).paths(),
             QStringList{QStringLiteral("Samba/WG3/H9")});
}

void TestVfsSmbPlaces::rescanOfHosts()
{
    VFS* vfs = VFS::ptr();
    QSignalSpy created(vfs->entryWatcher(), &EntryWatcher::entryCreated);
    QSignalSpy deleted(vfs->entryWatcher(), &EntryWatcher::entryDeleted);
    // H1 stays on purpose: the next case needs its shares still held, or there would be no "pub"
    // to delete.
    setHosts({{QStringLiteral("WG1"), {QStringLiteral("H1"), QStringLiteral("H3")}}});

    vfs->smbBrowser()->rescanWorkgroup(QStringLiteral("WG1"));
    QVERIFY(m_service.emitSignal(browser, QStringLiteral("rescanWorkgroupFinished"),
                                 {QStringLiteral("WG1"), true}));
    QVERIFY(deleted.wait(10000));
    QCOMPARE(spiedPaths(created), QStringList{QStringLiteral("Samba/WG1/H3")});
    QCOMPARE(spiedPaths(deleted), QStringList{QStringLiteral("Samba/WG1/H2")});
    const Entry workgroup = vfs->placeBase()->placeEntry(QStringLiteral("Samba/WG1"));
    QCOMPARE(describe(vfs->placeBase()->childEntries(workgroup)),
             (QStringList{"Samba/WG1/H1 #1007 @", "Samba/WG1/H3 #1007 @"}));
}

void TestVfsSmbPlaces::rescanOfShares()
{
    VFS* vfs = VFS::ptr();
    QSignalSpy created(vfs->entryWatcher(), &EntryWatcher::entryCreated);
    QSignalSpy deleted(vfs->entryWatcher(), &EntryWatcher::entryDeleted);
    // Against the held shares, "data" is unchanged, "pub" is missing and "new" is added, so one
    // deletion and one creation are expected.
    StringMap h1;
    h1.insert(QStringLiteral("data"), QStringLiteral("/smb/WG1/H1/data"));
    h1.insert(QStringLiteral("new"), QStringLiteral("/smb/WG1/H1/new"));
    setShares({{QStringLiteral("WG1/H1"), h1}});

    vfs->smbBrowser()->rescanHost(QStringLiteral("H1"), QStringLiteral("WG1"),
                                  QStringLiteral("guest"));
    QVERIFY(m_service.emitSignal(browser, QStringLiteral("rescanHostFinished"),
                                 {QStringLiteral("H1"), QStringLiteral("WG1"), true}));
    QVERIFY(deleted.wait(10000));
    // The whole entry is compared here, not just the path, to show that a share found by a rescan
    // carries its local path from the start.
    QCOMPARE(describe(created.constFirst().constFirst().value<Entry>()),
             QStringLiteral("Samba/WG1/H1/new #4001 @/smb/WG1/H1/new"));
    QCOMPARE(spiedPaths(deleted), QStringList{QStringLiteral("Samba/WG1/H1/pub")});
    const Entry host = vfs->placeBase()->placeEntry(QStringLiteral("Samba/WG1/H1"));
    QCOMPARE(vfs->placeBase()->childEntries(host).paths(),
             (QStringList{QStringLiteral("Samba/WG1/H1/data"),
                          QStringLiteral("Samba/WG1/H1/new")}));
}

// Provides a QCoreApplication, whose event loop the waiting spies need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestVfsSmbPlaces)

#include "tst_vfssmbplaces.moc"
