/*
 * Checks how an EntryWatcher turns changes on disk into entry signals, answers refresh requests
 * and lists folders. Before each test init() makes a new temporary folder, an SmbDirCache and a
 * watcher on that cache; cleanup() deletes the latter two. A test registers entries with
 * addEntry() or asks for a listing, then changes the disk or calls the watcher, and compares the
 * entries carried by the signals. What comes from the disk or from a listing task arrives through
 * the event loop and is waited for, while the answers to direct calls such as entryChangedNotify()
 * are read on the next line.
 */
#include "entryfactory_p.h"
#include "mounting/entrywatcher.h"
#include "mounting/smbdircache.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace Marlin;

namespace {

// Takes the first argument of each recorded emission as an Entry and keeps the order of emission,
// so comparing with a one-element list also checks that the signal came exactly once.
QStringList paths(const QSignalSpy& spy)
{
    QStringList result;
    for (const QList<QVariant>& args : spy)
        result.append(args.first().value<Entry>().path());
    return result;
}

// Opening creates the file and the byte reaches the disk when the QFile closes, so in a watched
// folder one call makes both a creation and a change.
bool writeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("x");
    return true;
}

} // namespace

class TestEntryWatcher : public QObject
{
    Q_OBJECT
private:
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_root;
    // Raw pointers, made anew by init() and deleted by cleanup().
    SmbDirCache* m_cache = nullptr;
    EntryWatcher* m_watcher = nullptr;

    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(VFS::ptr());
        // QSignalSpy stores arguments as QVariants, which needs Entry known to the meta-type
        // system.
        qRegisterMetaType<Marlin::Entry>();
    }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // The tests compare entry paths with m_root as strings, so a symbolic link in the
        // temporary path is resolved once, here.
        m_root = QFileInfo(m_dir->path()).canonicalFilePath();
        m_cache = new SmbDirCache;
        m_watcher = new EntryWatcher(m_cache);
    }

    void cleanup()
    {
        // The watcher goes first, as it was constructed with a pointer to the cache.
        delete m_watcher;
        delete m_cache;
    }

    // The rows hold isRefreshable() to a plain, case-sensitive prefix match that knows no folder
    // boundary: "/variable/x" is refused because it starts with "/var" and "/devices" because it
    // starts with "/dev", while "/Proc" passes.
    void refreshable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("refreshable");
        QTest::newRow("/proc") << "/proc" << false;
        QTest::newRow("/proc/1") << "/proc/1" << false;
        QTest::newRow("/dev/null") << "/dev/null" << false;
        QTest::newRow("/sys/kernel") << "/sys/kernel" << false;
        QTest::newRow("/var/log") << "/var/log" << false;
        QTest::newRow("/variable/x") << "/variable/x" << false;
        QTest::newRow("/devices") << "/devices" << false;
        QTest::newRow("/Proc") << "/Proc" << true;
        QTest::newRow("/home/user") << "/home/user" << true;
    }

    void refreshable()
    {
        QFETCH(QString, path);
        QFETCH(bool, refreshable);
        QCOMPARE(m_watcher->isRefreshable(path), refreshable);
    }

    void changesInWatchedFolder()
    {
        const Entry folder = VFS::ptr()->entry(m_root);
        QCOMPARE(folder.localPath(), m_root);
        m_watcher->addEntry(folder);
        QSignalSpy created(m_watcher, &EntryWatcher::entryCreated);
        QSignalSpy changed(m_watcher, &EntryWatcher::entryChanged);
        QSignalSpy attributes(m_watcher, &EntryWatcher::entryAttributesChanged);
        QSignalSpy deleted(m_watcher, &EntryWatcher::entryDeleted);
        QSignalSpy reset(m_watcher, &EntryWatcher::entryReset);

        QVERIFY(writeFile(path("file")));
        // The change follows the creation, so once it has arrived the creation can be compared
        // without waiting.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(paths(created), QStringList{path("file")});
        QCOMPARE(paths(changed), QStringList{path("file")});
        QCOMPARE(created.first().first().value<Entry>().type(), int(Entry::FileType));

        // A change of permissions has a signal of its own; the comparison of the changed signals
        // at the end shows that it did not count as a change of content.
        QVERIFY(QFile::setPermissions(path("file"), QFile::ReadOwner));
        QVERIFY(attributes.wait());
        QCOMPARE(paths(attributes), QStringList{path("file")});

        QVERIFY(QFile::remove(path("file")));
        QVERIFY(deleted.wait());
        QCOMPARE(paths(deleted), QStringList{path("file")});

        // A changed child that is a link is listed again instead.
        QVERIFY(QFile::link(m_root, path("link")));
        QVERIFY(created.wait());
        // Called directly with the folder and the child's name, in place of an event from the
        // disk, so the reset can be read at once.
        m_watcher->slotPathChanged(m_root, QStringLiteral("link"));
        QCOMPARE(paths(reset), QStringList{path("link")});
        // Still the one change from writing "file": the link added none.
        QCOMPARE(changed.count(), 1);
    }

    void deletedFolderItself()
    {
        const QString sub = path("sub");
        QVERIFY(QDir().mkpath(sub));
        const Entry plain = VFS::ptr()->entry(sub);
        // Same folder on disk as the plain entry but another entry path, "Somewhere", which is how
        // the signals for the two are told apart below.
        const Entry place = EntryFactory::make(QStringLiteral("Somewhere"), sub,
                                               Entry::FavoritePlaceType);
        m_watcher->addEntry(plain);
        m_watcher->addEntry(place);
        QSignalSpy changed(m_watcher, &EntryWatcher::entryChanged);
        QSignalSpy deleted(m_watcher, &EntryWatcher::entryDeleted);
        QVERIFY(QDir(sub).removeRecursively());
        QVERIFY(deleted.wait());
        // A place whose folder went away changes; the folder is deleted.
        QCOMPARE(paths(deleted), QStringList{sub});
        // The two signals may come at different moments, so this one gets a wait of its own.
        QTRY_COMPARE(paths(changed), QStringList{QStringLiteral("Somewhere")});
    }

    // The home entry's own path differs from its folder's path. Registering it must cover both, so
    // that one new folder is reported under the place and under the plain path.
    void placeBasedEntryRegistersItsFolderToo()
    {
        const Entry home = VFS::ptr()->homeEntry();
        QVERIFY(home.isPlaceBased());
        const QString homePath = home.localPath();
        QCOMPARE(homePath, QDir::homePath());
        m_watcher->addEntry(home);
        QSignalSpy created(m_watcher, &EntryWatcher::entryCreated);
        QVERIFY(QDir(homePath).mkdir(QStringLiteral("newfolder")));
        // Once for the place's child, once for the folder's.
        QTRY_COMPARE(created.count(), 2);
        QStringList got = paths(created);
        // The order of the two signals is not part of what is tested, so both lists are sorted.
        got.sort();
        QStringList expected{VFS::ptr()->child(home, QStringLiteral("newfolder")).path(),
                             homePath + QStringLiteral("/newfolder")};
        expected.sort();
        QCOMPARE(got, expected);
        // Without this, two signals for one and the same path could satisfy the comparison above.
        QVERIFY(expected.first() != expected.last());
        // mkdir() fails on an existing folder, so leaving this one in the home folder would break
        // the next run.
        QVERIFY(QDir(homePath).rmdir(QStringLiteral("newfolder")));
    }

    void excludedPrefixes()
    {
        const Entry proc = EntryFactory::make(QStringLiteral("/proc/1"), QStringLiteral("/proc/1"),
                                              Entry::DirType);
        m_watcher->addEntry(proc);
        QSignalSpy reset(m_watcher, &EntryWatcher::entryReset);
        // Neither watched nor registered: a plain refresh request is ignored.
        m_watcher->entryChangedNotify(proc);
        QCOMPARE(reset.count(), 0);
        // A forced one resets whatever the path.
        m_watcher->entryChangedNotify(proc, true);
        QCOMPARE(paths(reset), QStringList{QStringLiteral("/proc/1")});
    }

    // A plain request resets only a registered entry, so of the requests before disabling just the
    // second one counts. Disabling the watcher stops even a forced request, and the count stays at
    // 1.
    void refreshRequests()
    {
        const Entry folder = VFS::ptr()->entry(m_root);
        const Entry other = VFS::ptr()->entry(path("unregistered"));
        QSignalSpy reset(m_watcher, &EntryWatcher::entryReset);
        m_watcher->entryChangedNotify(folder);
        QCOMPARE(reset.count(), 0);
        m_watcher->addEntry(folder);
        m_watcher->entryChangedNotify(folder);
        m_watcher->entryChangedNotify(other);
        QCOMPARE(paths(reset), QStringList{m_root});
        m_watcher->setDisabled(true);
        m_watcher->entryChangedNotify(folder, true);
        QCOMPARE(reset.count(), 1);
        QVERIFY(writeFile(path("ignored")));
        m_watcher->setDisabled(false);
        QSignalSpy created(m_watcher, &EntryWatcher::entryCreated);
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("seen")));
        QVERIFY(created.wait());
        // Only the last path is compared, so the test leaves open whether the file written while
        // disabled is reported as well.
        QCOMPARE(paths(created).last(), path("seen"));
    }

    void droppedSmbFolderResetsItsEntries()
    {
        const Entry folder = VFS::ptr()->entry(m_root);
        const Entry place = EntryFactory::make(QStringLiteral("Share"), m_root,
                                               Entry::SambaSharePlaceType);
        m_watcher->addEntry(folder);
        m_watcher->addEntry(place);
        QSignalSpy reset(m_watcher, &EntryWatcher::entryReset);
        // The cache's signal is emitted by hand with the folder's local path, which both entries
        // share, so no SMB share is needed.
        Q_EMIT m_cache->pathUnregistered(m_root);
        QStringList got = paths(reset);
        got.sort();
        QCOMPARE(got, QStringList({m_root, QStringLiteral("Share")}));
        // No longer registered: a second drop resets nothing.
        Q_EMIT m_cache->pathUnregistered(m_root);
        QCOMPARE(reset.count(), 2);
    }

    // Requests count as the same when folder path and filters agree, whatever the entry's type.
    // The second request therefore joins the first, the third has other filters and runs by
    // itself: three calls, two answers.
    void listDirOncePerRequest()
    {
        QVERIFY(writeFile(path("a")));
        const Entry folder = VFS::ptr()->entry(m_root);
        const Entry sameFolderOtherType = EntryFactory::make(m_root, m_root, Entry::DirLinkType);
        QSignalSpy listed(m_watcher, &EntryWatcher::dirListed);
        m_watcher->listDir(folder, {});
        m_watcher->listDir(sameFolderOtherType, {});
        m_watcher->listDir(folder, VFS::ArchivesAsFiles);
        QTRY_COMPARE(listed.count(), 2);
        // Every listing task has run once its answer has been delivered.
        QThreadPool::globalInstance()->waitForDone();
        // Delivers an answer that a surplus task might have queued; it would raise the count to 3.
        QCoreApplication::processEvents();
        QCOMPARE(listed.count(), 2);
        QList<int> filters;
        for (const QList<QVariant>& args : qAsConst(listed)) {
            QCOMPARE(args.at(0).value<Entry>().path(), m_root);
            filters.append(int(args.at(1).value<VFS::EntryChildFilters>()));
        }
        // The two tasks may finish in either order.
        std::sort(filters.begin(), filters.end());
        QCOMPARE(filters, QList<int>({0, int(VFS::ArchivesAsFiles)}));
    }

    // There is no addEntry() here: the listing alone must make the watcher report a file created
    // afterwards.
    void listedFolderIsWatched()
    {
        QVERIFY(writeFile(path("a")));
        // The listing registers the folder with the VFS object's watcher.
        EntryWatcher* watcher = VFS::ptr()->entryWatcher();
        const Entry folder = VFS::ptr()->entry(m_root);
        QSignalSpy listed(watcher, &EntryWatcher::dirListed);
        watcher->listDir(folder, {});
        QVERIFY(listed.wait());
        const EntryList entries = listed.first().at(2).value<EntryList>();
        QCOMPARE(entries.paths(), QStringList{path("a")});
        QSignalSpy created(watcher, &EntryWatcher::entryCreated);
        QVERIFY(writeFile(path("b")));
        QVERIFY(created.wait());
        QCOMPARE(paths(created).first(), path("b"));
    }

    // A listing asked for in parts hands over each next partSize objects
    // before the whole list, in the order of the list; a smaller folder
    // comes whole only.
    void listDirInParts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("parts");
        QTest::newRow("smaller than a part") << 2 << QList<int>{};
        QTest::newRow("one part") << 3 << QList<int>{3};
        // With a part size of 3, files 0 to 2 and 3 to 5 of the list come as parts; the last two
        // are seen only in the whole list, which holds all 8.
        QTest::newRow("parts and a rest") << 8 << QList<int>{3, 3};
    }

    void listDirInParts()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, parts);
        for (int i = 0; i < count; ++i)
            QVERIFY(writeFile(path(QStringLiteral("f%1").arg(i))));
        const Entry folder = VFS::ptr()->entry(m_root);
        QStringList handed;
        QList<int> sizes;
        bool whole = false;
        connect(m_watcher, &EntryWatcher::dirListingPart, this,
                [&](const Entry& dir, VFS::EntryChildFilters, int from, const EntryList& part) {
                    QVERIFY(!whole);
                    QCOMPARE(dir.path(), m_root);
                    // The offset equals the number of objects already handed over: 0 for the first
                    // part, 3 for the second.
                    QCOMPARE(from, handed.size());
                    handed += part.paths();
                    sizes.append(part.size());
                });
        QStringList listed;
        connect(m_watcher, &EntryWatcher::dirListed, this,
                [&](const Entry&, VFS::EntryChildFilters, const EntryList& entries) {
                    whole = true;
                    listed = entries.paths();
                });
        m_watcher->listDir(folder, {}, 3);
        QTRY_VERIFY(whole);
        QCOMPARE(listed.size(), count);
        QCOMPARE(sizes, parts);
        // For 8 files this compares the 6 handed over with the first 6 of the whole list, so
        // neither order nor content may differ.
        QCOMPARE(handed, listed.mid(0, handed.size()));
    }

    // The request has to be finished for the watcher before dirListed is emitted. Were it still
    // counted as in flight, the same request made from the slot would be dropped and the count
    // would stay at 1.
    void listDirAgainFromTheSlot()
    {
        const Entry folder = VFS::ptr()->entry(m_root);
        int count = 0;
        connect(m_watcher, &EntryWatcher::dirListed, this,
                [&](const Entry& dir, VFS::EntryChildFilters filters) {
                    if (++count == 1)
                        m_watcher->listDir(dir, filters);
                });
        m_watcher->listDir(folder, {});
        QTRY_COMPARE(count, 2);
    }

    void badEntryIsReportedDeletedLater()
    {
        VFSSettings* settings = VFS::settings();
        QVERIFY(settings->autoDetectBadPaths());
        const Entry bad = VFS::ptr()->entry(m_root);
        QSignalSpy deleted(m_watcher, &EntryWatcher::entryDeleted);
        m_watcher->addBadEntry(bad);
        QVERIFY(settings->badPaths().contains(m_root));
        // The path is in the settings at once, but the signal must wait for the event loop, so a
        // caller of addBadEntry() does not get entryDeleted inside its own call.
        QCOMPARE(deleted.count(), 0);
        QVERIFY(deleted.wait());
        QCOMPARE(paths(deleted), QStringList{m_root});

        settings->setAutoDetectBadPaths(false);
        const Entry ignored = VFS::ptr()->entry(path("ignored"));
        m_watcher->addBadEntry(ignored);
        QVERIFY(!settings->badPaths().contains(path("ignored")));
        QCoreApplication::processEvents();
        // With detection off nothing is recorded or reported, so this is still the signal for
        // m_root.
        QCOMPARE(deleted.count(), 1);
        // The settings object comes from VFS and outlives this test, so the value is put back.
        settings->setAutoDetectBadPaths(true);
    }
};

QTEST_GUILESS_MAIN(TestEntryWatcher)
#include "tst_entrywatcher.moc"
