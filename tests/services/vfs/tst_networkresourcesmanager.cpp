// The network resources manager made in this process, in the test's own
// mount namespace: archivemount on a small tar poses as the xrdp, VORN and
// other FUSE mounts that the manager sorts; the CIFS filter as a table.

#include "cifsmountfilter.h"
#include "networkresourcesmanager.h"
#include "runprogram.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Marlin;
using MarlinTest::run;

namespace {

// Builds an expected entry in one expression, so the tests compare whole entries. The expectations
// below use type 1 for xrdp drives and type 2 for VORN resources.
NetworkResource resource(const QString& device, const QString& mountPoint, int type)
{
    NetworkResource result;
    result.device = device;
    result.mountPoint = mountPoint;
    result.type = type;
    return result;
}

// One entry of the spy is the argument list of one emission, and the resource is its first
// argument. The order of the emissions is kept, which xrdpDrives() needs when it compares them
// with a tail of the table.
NetworkResourceList resourcesOf(const QSignalSpy& spy)
{
    NetworkResourceList result;
    for (const QList<QVariant>& args : spy)
        result.append(args.at(0).value<NetworkResource>());
    return result;
}

// Only what the test mounted: the machine's own table may hold anything.
NetworkResourceList below(const NetworkResourceList& list, const QString& folder)
{
    NetworkResourceList result;
    for (const NetworkResource& r : list) {
        // The added slash keeps out siblings that merely share the prefix, and a mount on the
        // folder itself: for ".../xrdp", the entry ".../xrdp/drive1" passes, ".../xrdp" and
        // ".../xrdp2/drive1" do not.
        if (r.mountPoint.startsWith(folder + QLatin1Char('/')))
            result.append(r);
    }
    return result;
}

} // namespace

// Qt Test runs the slots in the order of declaration: initTestCase() once, which builds the
// archive that the mounting tests share, then the tests with cleanup() after each. A test mounts
// through mountFixture(), which notes the folder in m_mounted, and makes its own manager, so
// nothing but the archive and the directories left behind carries over to the next test. The two
// filter tables need neither mounts nor a manager.
class TestNetworkResourcesManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cifsFilter_data();
    void cifsFilter();
    void optionValues_data();
    void optionValues();
    void xrdpDrives();
    void otherUsersXrdpMount();
    void vornResources();
    void noticesAreCoalesced();
    void unchangedTableEmitsNothing();

private:
    // archivemount on the fixture at folder (made here) with the options.
    bool mountFixture(const QString& folder, const QString& options, bool asNobody = false);

    QString m_root;
    QString m_fixture;
    // Mount points in the order in which they were mounted. cleanup() takes them off from the end,
    // so a mount goes before whatever it was built on.
    QStringList m_mounted;
};

void TestNetworkResourcesManager::initTestCase()
{
    // QSignalSpy keeps the arguments of a signal as QVariant, so the type has to be registered
    // before a spy records one.
    qRegisterMetaType<NetworkResource>();
    m_root = QDir::tempPath() + QStringLiteral("/resources");
    const QString source = m_root + QStringLiteral("/source");
    // The two directories at the top of the archive are what xrdpDrives() expects as drives; the
    // plain file beside them must not be counted.
    QVERIFY(QDir().mkpath(source + QStringLiteral("/drive1")));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/drive2")));
    QFile file(source + QStringLiteral("/readme"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a drive\n");
    // Closing flushes the buffered text, so that tar reads the complete file.
    file.close();
    m_fixture = m_root + QStringLiteral("/drives.tar");
    QVERIFY(run(QStringLiteral("tar"), {QStringLiteral("-cf"), m_fixture, QStringLiteral("-C"),
                                        source, QStringLiteral(".")}));
    // As readable for "nobody" as for root.
    QVERIFY(run(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rX"), m_root}));
    const QString probe = m_root + QStringLiteral("/probe");
    // A trial mount: where it fails, the skip in initTestCase() skips the whole test case instead
    // of failing one test after the other.
    if (!mountFixture(probe, QStringLiteral("readonly")))
        QSKIP("archivemount cannot mount here");
    // Called by hand because Qt Test runs cleanup() after test functions and not after
    // initTestCase(); the probe would otherwise stay mounted during the first test.
    cleanup();
}

void TestNetworkResourcesManager::cleanup()
{
    // MNT_DETACH takes the mount out of the tree at once even when something still has it open, so
    // a busy mount cannot leak into the next test's table. With nothing mounted, as after the
    // filter tables, the loop does nothing.
    while (!m_mounted.isEmpty()) {
        const QString folder = m_mounted.takeLast();
        ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    }
}

// Returns false as soon as the directory, the change of owner or the program fails. The folder
// enters m_mounted last, so cleanup() never unmounts something that was not mounted.
bool TestNetworkResourcesManager::mountFixture(const QString& folder, const QString& options,
                                               bool asNobody)
{
    if (!QDir().mkpath(folder))
        return false;
    QStringList arguments{m_fixture, folder, QStringLiteral("-o"), options};
    QString program = QStringLiteral("archivemount");
    if (asNobody) {
        // An unprivileged user may mount FUSE only on a directory that he can write to, so the
        // mount point is handed to uid 65534 first.
        if (!run(QStringLiteral("chown"), {QStringLiteral("65534:65534"), folder}))
            return false;
        // The old program name becomes an argument here, before program is overwritten: the
        // command reads "setpriv --reuid=65534 --regid=65534 --clear-groups archivemount <tar>
        // <folder> -o <options>". Clearing the groups keeps root's supplementary groups from
        // passing to the mounting process.
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), program} + arguments;
        program = QStringLiteral("setpriv");
    }
    if (!run(program, arguments))
        return false;
    m_mounted.append(folder);
    return true;
}

void TestNetworkResourcesManager::cifsFilter_data()
{
    // cifsFilter() fetches the columns by these names and types; a change here has to be made
    // there too.
    QTest::addColumn<bool>("byUid");
    QTest::addColumn<bool>("byUidAndGid");
    QTest::addColumn<bool>("byUsername");
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("listed");

    // The user is uid 1000, login "ann", in groups 1000 and 27.
    const QString mine = QStringLiteral("rw,vers=3.0,username=ann,uid=1000,gid=1000,file_mode=0755");
    const QString myGroup = QStringLiteral("rw,username=bob,uid=1001,gid=27");
    const QString other = QStringLiteral("rw,username=bob,uid=1001,gid=1001");
    const QString noUid = QStringLiteral("rw,gid=27");
    // With both id switches on, either match is enough: "mine" matches by uid=1000, "myGroup" has
    // the foreign uid 1001 but gid 27 is among the user's groups, and "other" misses on both.
    QTest::newRow("defaults: own uid") << true << true << false << mine << true;
    QTest::newRow("defaults: one of the groups") << true << true << false << myGroup << true;
    QTest::newRow("defaults: neither") << true << true << false << other << false;
    QTest::newRow("defaults: no uid, group") << true << true << false << noUid << true;
    // The same options were listed two switches wide above; without byUidAndGid the matching gid
    // 27 no longer helps.
    QTest::newRow("uid only: group is not enough") << true << false << false << myGroup << false;
    QTest::newRow("uid only: own uid") << true << false << false << mine << true;
    QTest::newRow("name only: login") << false << false << true << mine << true;
    QTest::newRow("name only: another login") << false << false << true << myGroup << false;
    QTest::newRow("name only: no username") << false << false << true << noUid << false;
    // The login is compared whole: "an" begins "ann" but is another user.
    QTest::newRow("name only: prefix of the login") << false << false << true
                                                     << QStringLiteral("username=an") << false;
    QTest::newRow("name only: uid does not count") << false << false << true
                                                    << QStringLiteral("uid=1000") << false;
    // With no switch on there is nothing to filter by, so a foreign mount is listed too.
    QTest::newRow("all off: another user") << false << false << false << other << true;
    // The switches add up as alternatives: uid 5 and gid 5 both miss, and the name alone still
    // gets the mount listed.
    QTest::newRow("all on: name after failed ids") << true << true << true
                                                   << QStringLiteral("uid=5,gid=5,username=ann") << true;
    QTest::newRow("empty uid") << true << true << false << QStringLiteral("uid=,gid=9") << false;
    // This row and the next two hold text that a lenient number parser would read as 1000. The
    // filter takes plain digits and nothing else.
    QTest::newRow("non-numeric uid") << true << false << false << QStringLiteral("uid=1000x") << false;
    QTest::newRow("signed uid") << true << false << false << QStringLiteral("uid=+1000") << false;
    QTest::newRow("blank in uid") << true << false << false << QStringLiteral("uid= 1000") << false;
    // 4294968296 is 2^32 + 1000, so a value cut to 32 bits would come out as the user's own 1000.
    QTest::newRow("huge uid") << true << false << false << QStringLiteral("uid=4294968296") << false;
    QTest::newRow("repeated uid: the first counts") << true << false << false
                                                    << QStringLiteral("uid=1001,uid=1000") << false;
    QTest::newRow("repeated uid: first is mine") << true << false << false
                                                 << QStringLiteral("uid=1000,uid=1001") << true;
    QTest::newRow("key is case-sensitive") << true << false << false << QStringLiteral("UID=1000")
                                           << false;
    // The key has to match up to the equals sign; "uid" as a mere prefix of "uidx" is no match.
    QTest::newRow("longer key is another") << true << false << false
                                           << QStringLiteral("uidx=1000") << false;
    // Leading, doubled and trailing commas give empty parts, which must not stop the search before
    // uid=1000.
    QTest::newRow("empty parts kept") << true << false << false << QStringLiteral(",,uid=1000,")
                                      << true;
}

void TestNetworkResourcesManager::cifsFilter()
{
    QFETCH(bool, byUid);
    QFETCH(bool, byUidAndGid);
    QFETCH(bool, byUsername);
    QFETCH(QString, options);
    QFETCH(bool, listed);
    CifsMountFilter filter;
    filter.byUid = byUid;
    filter.byUidAndGid = byUidAndGid;
    filter.byUsername = byUsername;
    // The user that all the rows are written for; changing an id or the name here changes the
    // expected column of the table.
    filter.userId = 1000;
    filter.groupIds = {1000, 27};
    filter.loginName = QStringLiteral("ann");
    QCOMPARE(filter.lists(options), listed);
}

void TestNetworkResourcesManager::optionValues_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("value");
    QTest::newRow("middle") << "rw,user_id=0,group_id=0" << "0";
    QTest::newRow("absent") << "rw,group_id=0" << "";
    // The first occurrence of a key decides even when it has no value, so the later 5 is not the
    // result.
    QTest::newRow("empty value") << "user_id=,user_id=5" << "";
    // Key and value part at the first equals sign, and later ones belong to the value.
    QTest::newRow("equals in value") << "user_id=a=b" << "a=b";
    QTest::newRow("no equals") << "user_id" << "";
}

void TestNetworkResourcesManager::optionValues()
{
    QFETCH(QString, options);
    QFETCH(QString, value);
    QCOMPARE(CifsMountFilter::optionValue(options, QStringLiteral("user_id")), value);
}

void TestNetworkResourcesManager::xrdpDrives()
{
    const QString folder = m_root + QStringLiteral("/xrdp");
    // Mounted writable, since a directory is made in it below; nosave keeps that change out of the
    // shared archive, which would otherwise hold a third drive for later mounts. The subtype shows
    // up in the table as file system type "fuse.xrdp-chansrv", the fsname as the device.
    QVERIFY(mountFixture(folder, QStringLiteral("nosave,subtype=xrdp-chansrv,fsname=xrdp-chansrv")));
    NetworkResourcesManager manager(nullptr);
    NetworkResourceList first = below(manager.networkResources(), folder);
    QCOMPARE(first.size(), 2);
    NetworkResourceList expected{
        resource(QStringLiteral("xrdp-chansrv"), folder + QStringLiteral("/drive1"), 1),
        resource(QStringLiteral("xrdp-chansrv"), folder + QStringLiteral("/drive2"), 1)};
    // Looked up one by one, because the order in which the directories are read is not fixed.
    QVERIFY(first.contains(expected.at(0)));
    QVERIFY(first.contains(expected.at(1)));

    QSignalSpy added(&manager, &NetworkResourcesManager::networkResourceAdded);
    QSignalSpy removed(&manager, &NetworkResourcesManager::networkResourceRemoved);
    // The whole table and not just the test's part of it: the signals are compared by position,
    // and entries of the machine may stand before or after the drives.
    const NetworkResourceList before = manager.networkResources();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QDir(folder).mkdir(QStringLiteral("drive3")));
    QVERIFY(added.wait(10000));
    // The manager looks again about a second after a notice. The clock started before mkdir(), so
    // an immediate rescan would show here; 900 leaves room for the tolerance of timers.
    QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    const NetworkResourceList after = manager.networkResources();
    QCOMPARE(below(after, folder).size(), 3);
    QVERIFY(after.contains(resource(QStringLiteral("xrdp-chansrv"), folder + QStringLiteral("/drive3"), 1)));
    // Positional: everything from the first difference on goes and comes.
    int same = 0;
    // For [a, b] turning into [a, c, b] this stops at 1: b is reported removed, then c and b
    // added, although b itself never went. If drive3 comes last in the table, nothing is removed
    // and it alone is added.
    while (same < before.size() && same < after.size() && before.at(same) == after.at(same))
        ++same;
    QCOMPARE(resourcesOf(removed), before.mid(same));
    QCOMPARE(resourcesOf(added), after.mid(same));
}

void TestNetworkResourcesManager::otherUsersXrdpMount()
{
    if (::getuid() != 0)
        QSKIP("needs root to mount as another user");
    // /dev/fuse is root's alone here: a node that anyone may open, over it
    // in this namespace only.
    const QByteArray node = QFile::encodeName(m_root + QStringLiteral("/fuse"));
    // The mode given to mknod() is cut by the umask, 0666 to 0644 under 022, so chmod() sets it
    // again. The steps stop at the first failure, and the test is skipped.
    if (::mknod(node.constData(), S_IFCHR | 0666, makedev(10, 229)) != 0
        || ::chmod(node.constData(), 0666) != 0
        || ::mount(node.constData(), "/dev/fuse", nullptr, MS_BIND, nullptr) != 0)
        QSKIP("cannot lend /dev/fuse to another user here");
    // Noted before the archive is mounted, so that cleanup() unmounts the archive first and gives
    // the real /dev/fuse back last.
    m_mounted.append(QStringLiteral("/dev/fuse"));
    const QString folder = m_root + QStringLiteral("/otherxrdp");
    QVERIFY(mountFixture(folder, QStringLiteral("readonly,subtype=xrdp-chansrv,fsname=xrdp-chansrv"),
                         true));
    QFile mounts(QStringLiteral("/proc/mounts"));
    QVERIFY(mounts.open(QIODevice::ReadOnly));
    // Proves that the mount is in the table with the xrdp type; without this, the empty list below
    // could come from a mount that never appeared.
    QVERIFY(mounts.readAll().contains(QFile::encodeName(folder) + " fuse.xrdp-chansrv "));
    NetworkResourcesManager manager(nullptr);
    QVERIFY(below(manager.networkResources(), folder).isEmpty());
}

void TestNetworkResourcesManager::vornResources()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // An empty runtime folder would turn the mount points below into paths at the root of the file
    // system.
    QVERIFY(!runtime.isEmpty());
    const QString share = runtime + QStringLiteral("/vorn/share");
    const QString sibling = runtime + QStringLiteral("/vornish/share");
    const QString sshfs = runtime + QStringLiteral("/vorn/ssh");
    // One mount that counts and two that miss on one condition each: "vornish" shares the prefix
    // of the folder's name but lies beside it, and the sshfs mount lies in the folder but has
    // another file system type.
    QVERIFY(mountFixture(share, QStringLiteral("readonly,fsname=vorn-share")));
    QVERIFY(mountFixture(sibling, QStringLiteral("readonly,fsname=vorn-share")));
    QVERIFY(mountFixture(sshfs, QStringLiteral("readonly,subtype=sshfs,fsname=vorn-ssh")));
    NetworkResourcesManager manager(nullptr);
    const NetworkResourceList found = manager.networkResources();
    QCOMPARE(below(found, runtime), NetworkResourceList{resource(QStringLiteral("vorn-share"), share, 2)});
}

void TestNetworkResourcesManager::noticesAreCoalesced()
{
    // Coalescing needs the second mount to appear within a second of the
    // first notice; archivemount can take longer than that on a loaded
    // machine, so a round whose mounts came too far apart is tried again.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    for (int round = 0; round < 3; ++round) {
        // A new manager in each round, so that an abandoned round leaves no known mounts or
        // pending rescan behind. The suffix likewise gives the round its own mount points and
        // devices.
        NetworkResourcesManager manager(nullptr);
        QSignalSpy added(&manager, &NetworkResourcesManager::networkResourceAdded);
        const QString suffix = QString::number(round);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(mountFixture(runtime + QStringLiteral("/vorn/a") + suffix,
                             QStringLiteral("readonly,fsname=vorn-a") + suffix));
        // Runs the event loop, so that the first notice is handled on its own before the second
        // mount is made.
        QTest::qWait(500);
        QElapsedTimer sinceSecond;
        // Started before the second mount. A rescan timed from the first notice would come about
        // 500 ms from here and fail the 900 ms check below; one timed from the second passes it.
        sinceSecond.start();
        // Too late for the second mount to meet the first one's delay, or the rescan has already
        // been made: this round can show nothing.
        if (clock.elapsed() >= 900 || !added.isEmpty()) {
            cleanup();
            // Longer than the one-second delay, so the notices of the unmounting have settled
            // before the next round.
            QTest::qWait(1500);
            continue;
        }
        QVERIFY(mountFixture(runtime + QStringLiteral("/vorn/b") + suffix,
                             QStringLiteral("readonly,fsname=vorn-b") + suffix));
        // The clock has run since before the first mount, so it overstates the gap between the two
        // notices; a round under 1000 ms surely had them within a second.
        if (clock.elapsed() >= 1000) {
            cleanup();
            QTest::qWait(1500);
            continue;
        }
        QVERIFY(added.wait(10000));
        // One rescan found both, a second after the second notice.
        QVERIFY2(sinceSecond.elapsed() >= 900, qPrintable(QString::number(sinceSecond.elapsed())));
        // wait() returned with the first rescan, so finding two entries means that a single one
        // reported both mounts.
        QCOMPARE(below(resourcesOf(added), runtime).size(), 2);
        return;
    }
    // Skipped and not failed: slow mounting says nothing about the manager.
    QSKIP("the two mounts never came within a second of each other");
}

void TestNetworkResourcesManager::unchangedTableEmitsNothing()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Mounted before the manager is made, so the mount belongs to its first listing and is no
    // change.
    QVERIFY(mountFixture(runtime + QStringLiteral("/vorn/c"), QStringLiteral("readonly,fsname=vorn-c")));
    NetworkResourcesManager manager(nullptr);
    // Shows that the manager knows the mount; silence over an empty list would prove little.
    QCOMPARE(below(manager.networkResources(), runtime).size(), 1);
    QSignalSpy added(&manager, &NetworkResourcesManager::networkResourceAdded);
    QSignalSpy removed(&manager, &NetworkResourcesManager::networkResourceRemoved);
    // Called directly, without the delay, and the counts are read without going back to the event
    // loop.
    manager.rescan();
    manager.rescan();
    QCOMPARE(added.count(), 0);
    QCOMPARE(removed.count(), 0);
}

// Needs no display, but does provide the application object and event loop that the spies' wait()
// depends on.
QTEST_GUILESS_MAIN(TestNetworkResourcesManager)
#include "tst_networkresourcesmanager.moc"
