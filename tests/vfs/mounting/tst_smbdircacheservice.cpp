// The SMB directory cache through the SMB watcher service (its test build,
// on a scripted kernel) on the test's private system bus. The "share" is a
// tmpfs of the test's own mount namespace that the mounts watcher is told
// is a CIFS mount.

#include "entryfactory_p.h"
#include "mounting/entrywatcher.h"
#include "mounting/mountswatcher.h"
#include "mounting/mountswatcher_p.h"
#include "scriptedkernelcontrol.h"
#include "mounting/smbdircache.h"
#include "vfs.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace Marlin;

namespace {

// Starting and stopping are judged by this name on the bus and not by the state of the process,
// since the cache can reach the service only once the name is taken.
const QString serviceName = QStringLiteral("kavolinux.FileManager.SmbWatcher");

// Takes the iterator by value, so its read lock is released once the call is done. One kept alive
// in a test would hold up the updates that the test waits for. An invalid iterator gives an empty
// map.
QMap<QString, int> listing(SmbDirCache::Iterator it)
{
    QMap<QString, int> result;
    for (; !it.atEnd(); it.advance())
        result.insert(it.name(), *it);
    return result;
}

// Makes an empty file; it is closed when the QFile goes out of scope.
bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace

// One service runs for all tests, while each test gets a new cache from init(). Tests write
// scripted events into the control pipe of m_kernel and read from its log what the service did. Qt
// Test runs the slots in the order they are declared, which matters for the last one, as it
// restarts the service in a state where nothing can be cached.
class TestSmbDirCacheService : public QObject
{
    Q_OBJECT
private:
    // Canonical path of the tmpfs, free of links, so that it can be compared with the real paths
    // that the cache reports.
    QString m_share;
    MarlinTest::ScriptedKernelControl m_kernel;
    QProcess* m_service = nullptr;
    SmbDirCache* m_cache = nullptr;
    // Counts on through all tests, so no folder path is used twice and the log counts for a new
    // folder begin at zero.
    int m_folders = 0;

    bool serviceIsUp() const
    {
        return QDBusConnection::systemBus().interface()->isServiceRegistered(serviceName);
    }

    // The strings in environment have the form NAME=value and are entered last, so they can also
    // replace the three set here.
    void startService(const QStringList& environment = {})
    {
        m_service = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MARLIN_SCRIPTED_CIFS_ROOT"), m_share);
        env.insert(QStringLiteral("MARLIN_SCRIPTED_CIFS_CONTROL"), m_kernel.fifo());
        env.insert(QStringLiteral("MARLIN_SCRIPTED_CIFS_LOG"), m_kernel.log());
        // Split at the first equals sign only: "A=b=c" gives the name "A" and the value "b=c".
        for (const QString& entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        m_service->setProcessEnvironment(env);
        m_service->setProcessChannelMode(QProcess::ForwardedChannels);
        m_service->start(QStringLiteral(SCRIPTED_SERVICE), {});
        // The process runs before it has taken its name on the bus; a request made in between
        // would find no service.
        QTRY_VERIFY(serviceIsUp());
    }

    void stopService()
    {
        m_service->terminate();
        m_service->waitForFinished(10000);
        delete m_service;
        m_service = nullptr;
        // Waits for the name to go, since a startService() right after could otherwise take the
        // old registration for the new service.
        QTRY_VERIFY(!serviceIsUp());
    }

    // Tells the mounts watcher that the share is a CIFS mount elsewhere than
    // at the home folder; a rescan would forget it, so it is said again.
    void markShareAsCifs()
    {
        // The device number stands for the whole tmpfs, so this one entry covers all folders below
        // the share.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(m_share).constData(), &st), 0);
        MountsWatcherPrivate* watcher = MountsWatcherPrivate::get(VFS::ptr()->mountsWatcher());
        // The watcher's sets are shared state, so they are changed under its write lock.
        QWriteLocker locker(&watcher->lock);
        watcher->sets.cifsDevices.insert(st.st_dev);
    }

    // A new folder on the share, holding a file, a folder and a link.
    QString newFolder()
    {
        // Returns an empty string if a part cannot be made. The link has an absolute target, and
        // QFile::link() makes a symbolic link here, which is why listings expect DT_LNK for it.
        const QString dir = m_share + QStringLiteral("/dir%1").arg(++m_folders);
        if (!QDir().mkpath(dir + QStringLiteral("/sub")) || !makeFile(dir + QStringLiteral("/file"))
            || !QFile::link(dir + QStringLiteral("/file"), dir + QStringLiteral("/link")))
            return {};
        return dir;
    }

    // Counts the "cifs?" lines for this path in the log, which the tests take as one for each
    // request to the service. The tests do not clear the log, so the counts for a path add up.
    int addDirCalls(const QString& path) const
    {
        return m_kernel.count("cifs? " + QFile::encodeName(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDBusConnection::systemBus().isConnected());
        // Resolved first, because a link in the root would make the paths reported by the cache
        // differ from those built here.
        const QString root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
        m_share = root + QStringLiteral("/share");
        QVERIFY(QDir().mkpath(m_share));
        // Needs the right to mount, which the test has in a mount namespace of its own.
        QCOMPARE(mount("share", QFile::encodeName(m_share).constData(), "tmpfs", 0, nullptr), 0);
        m_kernel = MarlinTest::ScriptedKernelControl(root + QStringLiteral("/cifs-control"),
                                                     root + QStringLiteral("/cifs-log"));
        // The pipe and the share must exist before startService(), which hands their paths to the
        // service.
        QCOMPARE(mkfifo(QFile::encodeName(m_kernel.fifo()).constData(), 0600), 0);
        QVERIFY(VFS::ptr());
        // Lets the signal spy in resetReachesTheEntries() store the Entry argument and give it
        // back.
        qRegisterMetaType<Marlin::Entry>();
        startService();
    }

    void cleanupTestCase()
    {
        // The service goes first, since a file system cannot be unmounted while a process still
        // has something open on it.
        stopService();
        umount(QFile::encodeName(m_share).constData());
    }

    void init()
    {
        // Comes before the cache is used: without the mark the share would be taken for the plain
        // tmpfs that it is.
        markShareAsCifs();
        m_cache = new SmbDirCache;
    }

    void cleanup()
    {
        delete m_cache;
        m_cache = nullptr;
    }

    void listingsComeFromMemory()
    {
        const QString dir = newFolder();
        QVERIFY(!dir.isEmpty());
        // Created before the first request, so the count of 1 further down includes any signal
        // sent by the request without fill.
        QSignalSpy registered(m_cache, &SmbDirCache::pathRegistered);
        // Not cached and not asked to fill: no call.
        QVERIFY(!m_cache->getDirEntries(dir, false).isValid());
        QCOMPARE(addDirCalls(dir), 0);

        const QMap<QString, int> expected{{QStringLiteral("file"), DT_REG},
                                          {QStringLiteral("link"), DT_LNK},
                                          {QStringLiteral("sub"), DT_DIR}};
        QCOMPARE(listing(m_cache->getDirEntries(dir, true)), expected);
        QCOMPARE(addDirCalls(dir), 1);
        QCOMPARE(registered.count(), 1);
        QVERIFY(m_cache->isCached(dir));

        // Served from memory, with or without fill: even a file made since
        // is not seen until the service reports it.
        QVERIFY(makeFile(dir + QStringLiteral("/unreported")));
        QCOMPARE(listing(m_cache->getDirEntries(dir, true)), expected);
        QCOMPARE(listing(m_cache->getDirEntries(dir, false)), expected);
        QCOMPARE(addDirCalls(dir), 1);

        // A link to the cached folder is an alias, with no call and no signal.
        const QString alias = m_share + QStringLiteral("/alias");
        QVERIFY(QFile::link(dir, alias));
        QCOMPARE(listing(m_cache->getDirEntries(alias, true)), expected);
        QCOMPARE(addDirCalls(dir), 1);
        QCOMPARE(addDirCalls(alias), 0);
        QCOMPARE(registered.count(), 1);
        QVERIFY(m_cache->isCached(alias));
        // The path is used again by the next test, whose QFile::link() would fail if the link were
        // still there.
        QVERIFY(QFile::remove(alias));
    }

    // Here the link is the first way to the folder, unlike the alias above, which led to one
    // already cached.
    void newFolderByLinkIsRegisteredUnderItsRealPath()
    {
        const QString dir = newFolder();
        const QString alias = m_share + QStringLiteral("/alias");
        QVERIFY(QFile::link(dir, alias));
        QSignalSpy registered(m_cache, &SmbDirCache::pathRegistered);
        QVERIFY(m_cache->getDirEntries(alias, true).isValid());
        // The watch is set on the real path, and one is enough for both names.
        QCOMPARE(m_kernel.count("notify " + QFile::encodeName(dir)), 1);
        // Two signals for one listing: first the path that was asked for, then the real one.
        QCOMPARE(registered.count(), 2);
        QCOMPARE(registered.at(0).at(0).toString(), alias);
        QCOMPARE(registered.at(1).at(0).toString(), dir);
        QVERIFY(QFile::remove(alias));
    }

    void batchesUpdateTheCache()
    {
        const QString dir = newFolder();
        const QByteArray key = QFile::encodeName(dir);
        QVERIFY(m_cache->getDirEntries(dir, true).isValid());
        QVERIFY(QDir().mkdir(dir + QStringLiteral("/newdir")));
        // Reported as a new item, a link to a folder is expected with the type of its target,
        // DT_DIR, while the "link" found by the first listing has DT_LNK.
        QVERIFY(QFile::link(dir + QStringLiteral("/newdir"), dir + QStringLiteral("/dirlink")));
        QVERIFY(makeFile(dir + QStringLiteral("/newfile")));

        QSignalSpy created(m_cache, &SmbDirCache::pathCreated);
        QSignalSpy deleted(m_cache, &SmbDirCache::pathDeleted);
        QSignalSpy changed(m_cache, &SmbDirCache::pathChanged);
        using Control = MarlinTest::ScriptedKernelControl;
        // The 4 for "sub" and the 5 for "moved" form a pair: the old name is deleted and the new
        // one created with the old one's type. No item called "moved" exists on disk, so DT_DIR
        // can only come from that pair. The 3 gives the single change signal, the 2 deletes
        // "link", and the 9 must leave no trace.
        QVERIFY(m_kernel.write(Control::event(key, 4, "sub") + Control::event(key, 5, "moved")
                               + Control::event(key, 1, "newdir")
                               + Control::event(key, 1, "dirlink") + Control::event(key, 1, "newfile")
                               + Control::event(key, 1, "vanished") + Control::event(key, 3, "file")
                               + Control::event(key, 2, "link") + Control::event(key, 9, "file")));
        // Waits for the first created signal only; the checks that follow expect the whole batch
        // to be applied by then.
        QVERIFY(created.wait(5000));

        QMap<QString, int> expected{{QStringLiteral("dirlink"), DT_DIR},
                                    {QStringLiteral("file"), DT_REG},
                                    {QStringLiteral("moved"), DT_DIR},
                                    {QStringLiteral("newdir"), DT_DIR},
                                    {QStringLiteral("newfile"), DT_REG}};
        // Asked without fill, so the map shows the updated memory and not a new reading of the
        // folder.
        QCOMPARE(listing(m_cache->getDirEntries(dir, false)), expected);
        QStringList createdNames, deletedNames;
        for (const auto& args : created) {
            QCOMPARE(args.at(0).toString(), dir);
            createdNames.append(args.at(1).toString());
        }
        for (const auto& args : deleted)
            deletedNames.append(args.at(1).toString());
        // A new item that cannot be read is reported but not entered.
        QCOMPARE(createdNames, QStringList({"moved", "newdir", "dirlink", "newfile", "vanished"}));
        QCOMPARE(deletedNames, QStringList({"sub", "link"}));
        QCOMPARE(changed.count(), 1);

        // A new name without an old one in its batch has no known type.
        created.clear();
        QVERIFY(m_kernel.write(Control::event(key, 5, "lone")));
        QVERIFY(created.wait(5000));
        // 0 is DT_UNKNOWN. The name is entered all the same, unlike "vanished", which is reported
        // but missing from the listing.
        expected.insert(QStringLiteral("lone"), 0);
        QCOMPARE(listing(m_cache->getDirEntries(dir, false)), expected);
    }

    void removedCachedSubfolder()
    {
        const QString dir = newFolder();
        const QString sub = dir + QStringLiteral("/sub");
        QVERIFY(m_cache->getDirEntries(dir, true).isValid());
        // The subfolder gets a watch of its own, although it is already an entry of its cached
        // parent.
        QVERIFY(m_cache->getDirEntries(sub, true).isValid());
        QCOMPARE(m_kernel.count("notify " + QFile::encodeName(sub)), 1);

        // One list for both signals, as two separate spies could not tell which came first.
        QStringList order;
        connect(m_cache, &SmbDirCache::pathUnregistered, this,
                [&order](const QString& path) { order.append(QStringLiteral("unregistered ") + path); });
        connect(m_cache, &SmbDirCache::pathDeleted, this, [&order](const QString& path, const QString& name) {
            order.append(QStringLiteral("deleted ") + path + QLatin1Char(' ') + name);
        });
        QSignalSpy deleted(m_cache, &SmbDirCache::pathDeleted);
        // The removal is reported for the parent. The cache has to find out by itself that the
        // removed name was a cached folder too.
        QVERIFY(m_kernel.write(MarlinTest::ScriptedKernelControl::event(QFile::encodeName(dir), 2, "sub")));
        QVERIFY(deleted.wait(5000));
        // The subfolder is dropped before its removal is announced, so a receiver of pathDeleted
        // no longer finds it cached.
        QCOMPARE(order, QStringList({QStringLiteral("unregistered ") + sub,
                                     QStringLiteral("deleted ") + dir + QStringLiteral(" sub")}));
        QVERIFY(!m_cache->isCached(sub));
        // The service was told: this process was the folder's only client.
        QTRY_COMPARE(m_kernel.count("closed " + QFile::encodeName(sub)), 1);
    }

    void resetReachesTheEntries()
    {
        const QString dir = newFolder();
        // A local object, so it is gone before cleanup() deletes the cache it was given.
        EntryWatcher watcher(m_cache);
        QVERIFY(m_cache->getDirEntries(dir, true).isValid());
        const Entry folder = VFS::ptr()->entry(dir);
        watcher.addEntry(folder);
        QSignalSpy reset(&watcher, &EntryWatcher::entryReset);
        QSignalSpy unregistered(m_cache, &SmbDirCache::pathUnregistered);
        // A failure concerns the watched folder as a whole, so the cache drops the folder and the
        // watcher reports a reset of its entry instead of single changes.
        QVERIFY(m_kernel.write(MarlinTest::ScriptedKernelControl::failure(QFile::encodeName(dir))));
        QVERIFY(reset.wait(5000));
        QCOMPARE(reset.at(0).at(0).value<Entry>().path(), dir);
        QCOMPARE(unregistered.count(), 1);
        QVERIFY(!m_cache->isCached(dir));
        // Listed again, it is registered again.
        QVERIFY(m_cache->getDirEntries(dir, true).isValid());
        // One watch from the first listing and one from the listing after the reset.
        QCOMPARE(m_kernel.count("notify " + QFile::encodeName(dir)), 2);
    }

    void namesOutsideTheFolderAreIgnored()
    {
        const QString dir = newFolder();
        const QByteArray key = QFile::encodeName(dir);
        // Really exists, so "../outside" cannot be turned down just because there is no such file.
        QVERIFY(makeFile(m_share + QStringLiteral("/outside")));
        QVERIFY(makeFile(dir + QStringLiteral("/ok")));
        // A cached sibling that a hostile removal would reach.
        const QString sibling = newFolder();
        QVERIFY(m_cache->getDirEntries(sibling, true).isValid());
        QVERIFY(m_cache->getDirEntries(dir, true).isValid());

        QSignalSpy created(m_cache, &SmbDirCache::pathCreated);
        QSignalSpy deleted(m_cache, &SmbDirCache::pathDeleted);
        QSignalSpy unregistered(m_cache, &SmbDirCache::pathUnregistered);
        using Control = MarlinTest::ScriptedKernelControl;
        // Both folders lie directly in the share, so "../" and this name lead from dir to the
        // cached sibling.
        const QByteArray siblingName = QFile::encodeName(QFileInfo(sibling).fileName());
        // "ok" comes last on purpose: when its signal arrives, the names before it have been dealt
        // with, and the counts of zero below mean something.
        QVERIFY(m_kernel.write(Control::event(key, 1, "../outside") + Control::event(key, 1, "sub/x")
                               + Control::event(key, 1, "..") + Control::event(key, 1, ".")
                               + Control::event(key, 2, "../" + siblingName)
                               + Control::event(key, 4, "..") + Control::event(key, 1, "ok")));
        QVERIFY(created.wait(5000));
        QCOMPARE(created.count(), 1);
        QCOMPARE(created.at(0).at(1).toString(), QStringLiteral("ok"));
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(unregistered.count(), 0);
        QVERIFY(m_cache->isCached(sibling));
        const QMap<QString, int> names = listing(m_cache->getDirEntries(dir, false));
        // The map sorts its keys; the three items from newFolder() and "ok" are all there is.
        QCOMPARE(names.keys(), QStringList({"file", "link", "ok", "sub"}));
    }

    // Last: the cache is off for good once the kernel cannot watch.
    void notSupportedSwitchesTheCacheOff()
    {
        const QString cached = newFolder();
        QVERIFY(m_cache->getDirEntries(cached, true).isValid());
        // Only a new process can be given the error number, as it is passed in the environment.
        stopService();
        startService({QStringLiteral("MARLIN_SCRIPTED_CIFS_ERRNO=25")});
        const QString dir = newFolder();
        QVERIFY(!m_cache->getDirEntries(dir, true).isValid());
        // The first request after the restart still reaches the service, which is how the cache
        // learns of the error.
        QCOMPARE(addDirCalls(dir), 1);
        // Held before the restart, but a cache that is switched off no longer gives out this
        // folder either.
        QVERIFY(!m_cache->getDirEntries(cached, true).isValid());
        QVERIFY(!m_cache->getDirEntries(dir, true).isValid());
        // Still 1 after the second try: once switched off, the cache does not ask the service
        // again.
        QCOMPARE(addDirCalls(dir), 1);
    }
};

QTEST_GUILESS_MAIN(TestSmbDirCacheService)
#include "tst_smbdircacheservice.moc"
