/*
 * Checks which signals a folder watcher sends when real files, folders and links change on disk. A
 * test adds paths to its own watcher, attaches signal spies, makes a change and then waits, since
 * the reports arrive through the event loop. Spies must therefore exist before the change they are
 * to record. Reports carry the watched path and a name inside it, and the name is empty when the
 * watched path itself is meant. For a watched link, events in its target are expected under both
 * paths.
 */
#include "inotifywatcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/inotify.h>

using namespace Marlin;

namespace {

using Signal = QList<QVariant>;

// Expected arguments in the order a spy records them, so that a whole signal can be compared at
// once.
Signal args(const QString& path, const QString& fileName)
{
    return {path, fileName};
}

// With the default argument the file is written and closed again before the return, so one call
// leads to both a pathCreated and a pathChanged for a new name.
bool touch(const QString& path, bool close = true)
{
    auto* file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly))
        return false;
    file->write("x");
    file->flush();
    if (close)
        delete file;
    return true;
}

} // namespace

class TestInotifyWatcher : public QObject
{
    Q_OBJECT
private:
    QScopedPointer<QTemporaryDir> m_dir;
    QString m_root;

    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }

private Q_SLOTS:
    void init()
    {
        // Runs before each test, and replacing the pointer deletes the previous folder, so no
        // names are left over from an earlier test.
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // The temporary folder may itself lie behind a link. Links are watched differently and the
        // expected paths are compared as text, so the resolved path is used throughout.
        m_root = QFileInfo(m_dir->path()).canonicalFilePath();
    }

    void addAndRemove()
    {
        InotifyWatcher watcher;
        QVERIFY(!watcher.addPath(QString()));
        QVERIFY(watcher.addPath(m_root));
        QVERIFY(watcher.isWatched(m_root));
        // One watch per path.
        QVERIFY(!watcher.addPath(m_root));
        QVERIFY(!watcher.addPath(path("missing")));
        QVERIFY(!watcher.isWatched(path("missing")));
        // Removing a path that was never added counts as success, whereas adding one twice does
        // not.
        QVERIFY(watcher.removePath(path("never-watched")));
        QVERIFY(watcher.removePath(m_root));
        QVERIFY(!watcher.isWatched(m_root));
        QVERIFY(watcher.addPath(m_root));
        QVERIFY(watcher.clear());
        QVERIFY(!watcher.isWatched(m_root));
    }

    void changesInsideFolder()
    {
        InotifyWatcher watcher;
        QVERIFY(watcher.addPath(m_root));
        QSignalSpy created(&watcher, &InotifyWatcher::pathCreated);
        QSignalSpy deleted(&watcher, &InotifyWatcher::pathDeleted);
        QSignalSpy changed(&watcher, &InotifyWatcher::pathChanged);
        QSignalSpy attributes(&watcher, &InotifyWatcher::pathAttributesChanged);

        QVERIFY(QDir(m_root).mkdir(QStringLiteral("sub")));
        QVERIFY(created.wait());
        // Taking signals out keeps the spies empty between steps; the counts further down rely on
        // it.
        QCOMPARE(created.takeFirst(), args(m_root, QStringLiteral("sub")));

        QVERIFY(touch(path("file")));
        // Creation precedes the closing of the written file, so once the change is in, the
        // creation must have been recorded as well.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.takeFirst(), args(m_root, QStringLiteral("file")));
        QCOMPARE(created.takeFirst(), args(m_root, QStringLiteral("file")));

        QVERIFY(QFile::setPermissions(path("file"), QFile::ReadOwner));
        QVERIFY(attributes.wait());
        QCOMPARE(attributes.takeFirst(), args(m_root, QStringLiteral("file")));

        QVERIFY(QFile::rename(path("file"), path("renamed")));
        // A rename within the folder arrives as a deletion of the old name and a creation of the
        // new one. Waiting for the creation, the later of the two, means both can be taken.
        QTRY_COMPARE(created.count(), 1);
        QCOMPARE(deleted.takeFirst(), args(m_root, QStringLiteral("file")));
        QCOMPARE(created.takeFirst(), args(m_root, QStringLiteral("renamed")));

        QVERIFY(QFile::remove(path("renamed")));
        QVERIFY(deleted.wait());
        QCOMPARE(deleted.takeFirst(), args(m_root, QStringLiteral("renamed")));
    }

    void writeWithoutCloseIsNotAChange()
    {
        InotifyWatcher watcher;
        // Made before the watch starts, so its own creation and closing are not among the events.
        QVERIFY(touch(path("open")));
        QVERIFY(watcher.addPath(m_root));
        QSignalSpy changed(&watcher, &InotifyWatcher::pathChanged);
        QSignalSpy created(&watcher, &InotifyWatcher::pathCreated);
        QFile file(path("open"));
        QVERIFY(file.open(QIODevice::Append));
        file.write("more");
        file.flush();
        // A marker event that follows the write in the same queue.
        QVERIFY(QDir(m_root).mkdir(QStringLiteral("marker")));
        QVERIFY(created.wait());
        // Events keep their order, so once the marker is reported the earlier write has been
        // handled too. The zero is then a real result and not a matter of waiting too briefly.
        QCOMPARE(changed.count(), 0);
        file.close();
        QVERIFY(changed.wait());
        QCOMPARE(changed.takeFirst(), args(m_root, QStringLiteral("open")));
    }

    void deletingWatchedFolder()
    {
        InotifyWatcher watcher;
        const QString folder = path("folder");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(folder, path("link")));
        // Adding the link watches its target as well, which the two checks below confirm.
        QVERIFY(watcher.addPath(path("link")));
        QVERIFY(watcher.isWatchedSymlink(path("link")));
        QVERIFY(watcher.isWatched(folder));
        QSignalSpy deleted(&watcher, &InotifyWatcher::pathDeleted);
        QSignalSpy changed(&watcher, &InotifyWatcher::pathChanged);
        QSignalSpy unregistered(&watcher, &InotifyWatcher::pathUnregistered);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(deleted.wait());
        // The folder's parent is not watched, so this comes from the watch on the folder itself,
        // with an empty name.
        QCOMPARE(deleted.takeFirst(), args(folder, QString()));
        QTRY_VERIFY(!changed.isEmpty());
        // The link still exists and only lost its target, so it is reported as changed, not
        // deleted.
        QCOMPARE(changed.takeFirst(), args(path("link"), QString()));
        QTRY_COMPARE(unregistered.count(), 1);
        QCOMPARE(unregistered.takeFirst().first().toString(), folder);
    }

    void movingWatchedFolderAway()
    {
        InotifyWatcher watcher;
        const QString folder = path("moving");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(watcher.addPath(folder));
        QSignalSpy deleted(&watcher, &InotifyWatcher::pathDeleted);
        // Only the folder is watched, not its parent, so moving it away looks like a deletion and
        // ends the watch under the old path.
        QVERIFY(QDir().rename(folder, path("moved")));
        QVERIFY(deleted.wait());
        QCOMPARE(deleted.takeFirst(), args(folder, QString()));
        QVERIFY(!watcher.isWatched(folder));
    }

    void eventsInLinkTargetAreRelayed()
    {
        InotifyWatcher watcher;
        const QString target = path("target");
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(target, path("link")));
        QVERIFY(watcher.addPath(path("link")));
        QSignalSpy created(&watcher, &InotifyWatcher::pathCreated);
        QVERIFY(touch(target + QStringLiteral("/new")));
        // One new file gives two signals, first under the target's real path and then under the
        // link's.
        QTRY_COMPARE(created.count(), 2);
        QCOMPARE(created.at(0), args(target, QStringLiteral("new")));
        QCOMPARE(created.at(1), args(path("link"), QStringLiteral("new")));
    }

    void targetWatchedUnderItsOwnName()
    {
        InotifyWatcher watcher;
        const QString target = path("target");
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QFile::link(target, path("link")));
        QVERIFY(watcher.addPath(path("link")));
        // A followed target becomes watched under its own name too.
        QVERIFY(!watcher.addPath(target));
        // Returns true, yet the target stays watched because the link still follows it.
        QVERIFY(watcher.removePath(target));
        QVERIFY(watcher.isWatched(target));
        QVERIFY(watcher.removePath(path("link")));
        // The target was also added under its own name, so it outlasts the link. Only the next
        // removePath, with the link gone, ends the watch.
        QVERIFY(watcher.isWatched(target));
        QVERIFY(!watcher.isWatchedSymlink(path("link")));
        QVERIFY(watcher.removePath(target));
        QVERIFY(!watcher.isWatched(target));
    }

    void replacedLinkIsOneChange()
    {
        InotifyWatcher watcher;
        QVERIFY(QDir().mkpath(path("a")));
        QVERIFY(QDir().mkpath(path("b")));
        QVERIFY(QFile::link(path("a"), path("link")));
        // The root is watched as well, since removing or making a link is an event in the folder
        // that holds it.
        QVERIFY(watcher.addPath(m_root));
        QVERIFY(watcher.addPath(path("link")));
        QSignalSpy changed(&watcher, &InotifyWatcher::pathChanged);
        QSignalSpy deleted(&watcher, &InotifyWatcher::pathDeleted);
        QSignalSpy created(&watcher, &InotifyWatcher::pathCreated);
        // Both happen before the watcher reads its queue.
        QVERIFY(QFile::remove(path("link")));
        QVERIFY(QFile::link(path("b"), path("link")));
        QVERIFY(changed.wait());
        // Removal and new link are merged into one change of the link path, and the watch moves on
        // to the new target b.
        QCOMPARE(changed.takeFirst(), args(path("link"), QString()));
        QVERIFY(watcher.isWatched(path("b")));
        // The delayed report finds nothing left to report.
        QSignalSpy unregistered(&watcher, &InotifyWatcher::pathUnregistered);
        QVERIFY(touch(path("b/file")));
        // Both signals stem from the one file in b: index 0 is the report for b, index 1 the one
        // for the link. The new link itself adds no pathCreated, or the count would be 3.
        QTRY_COMPARE(created.count(), 2);
        QCOMPARE(created.at(1), args(path("link"), QStringLiteral("file")));
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(unregistered.count(), 0);
    }

    void deletedLinkIsReportedLater()
    {
        InotifyWatcher watcher;
        QVERIFY(QDir().mkpath(path("a")));
        QVERIFY(QFile::link(path("a"), path("link")));
        QVERIFY(watcher.addPath(m_root));
        QVERIFY(watcher.addPath(path("link")));
        QSignalSpy deleted(&watcher, &InotifyWatcher::pathDeleted);
        QSignalSpy unregistered(&watcher, &InotifyWatcher::pathUnregistered);
        QVERIFY(QFile::remove(path("link")));
        // Unlike in the test above, no new link takes the old one's place, so the deletion is
        // reported after all. Waiting for pathUnregistered leaves time for that delay, and by then
        // exactly one pathDeleted must be there.
        QVERIFY(unregistered.wait());
        QCOMPARE(deleted.count(), 1);
        // The link is named by its own path with an empty name, not as an item "link" inside the
        // root.
        QCOMPARE(deleted.at(0), args(path("link"), QString()));
        QCOMPARE(unregistered.at(0).first().toString(), path("link"));
        QVERIFY(!watcher.isWatched(path("link")));
        QVERIFY(!watcher.isWatchedSymlink(path("link")));
    }
};

// Waiting on a spy runs an event loop, which needs the application object this macro creates; no
// display is required.
QTEST_GUILESS_MAIN(TestInotifyWatcher)
#include "tst_inotifywatcher.moc"
