/*
 * Drives InotifyWatcher against real files, folders and links in a temporary folder that is made
 * anew for each test, and checks which signals come with which arguments. The tests change the
 * file system first and then let the event loop run, because the watcher reads its queue from
 * there. Where a test must show that something is not reported, it waits for a later event and
 * then looks at the count. The last test puts a pipe in place of the kernel's queue and compares
 * the signals with those of a small reference parser.
 */
#include "mounting/inotifywatcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Marlin;

namespace {

using Signal = QList<QVariant>;

// Builds the argument list as QSignalSpy stores it: the watched path, then the name inside it,
// which is empty when the event is about the watched path itself.
Signal args(const QString& path, const QString& fileName)
{
    return {path, fileName};
}

bool touch(const QString& path, bool close = true)
{
    auto* file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly))
        return false;
    file->write("x");
    file->flush();
    // Deleting the QFile closes the descriptor, and it is this close that raises IN_CLOSE_WRITE;
    // the flush raises only a modify event.
    if (close)
        delete file;
    return true;
}

// The descriptor of the newest inotify instance of this process.
int newestInotifyDescriptor()
{
    int found = -1;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // System admits entries that are neither plain files nor folders, which is what inotify
    // descriptors lead to.
    for (const QString& entry : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
        // readlink() writes no terminator. The zeroed array and the length of one less keep a NUL
        // at the end for qstrcmp().
        char target[64] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(entry));
        if (readlink(link.constData(), target, sizeof target - 1) > 0
            && !qstrcmp(target, "anon_inode:inotify"))
            found = qMax(found, entry.toInt());
    }
    return found;
}

// An inotify record header that announces nameLength bytes of name,
// followed by the bytes given (which may be fewer).
QByteArray record(int wd, quint32 mask, quint32 nameLength, const QByteArray& nameBytes)
{
    inotify_event event{};
    event.wd = wd;
    event.mask = mask;
    event.len = nameLength;
    // The length in the header and the bytes that follow are not matched here, so a caller can
    // build records that promise more than they hold.
    return QByteArray(reinterpret_cast<const char*>(&event), sizeof event) + nameBytes;
}

// What the watcher must report for a buffer when one folder is watched
// under wd and nothing is a link: the records that lie wholly within the
// bytes, in order, each by the rows of its mask.
QStringList expectedSignals(const QByteArray& buffer, int wd, const QString& path)
{
    QStringList result;
    qsizetype offset = 0;
    // A rest shorter than a header ends the walk, since not even its length field can be read.
    while (offset + qsizetype(sizeof(inotify_event)) <= buffer.size()) {
        inotify_event event;
        // Copied out because a record may start at any offset: names here are not padded to the
        // alignment of the struct.
        memcpy(&event, buffer.constData() + offset, sizeof event);
        // The sum is done in qsizetype, so on a 64-bit build a length of 0xffffffff gives an end
        // far past the buffer and does not wrap round to a small offset.
        const qsizetype next = offset + qsizetype(sizeof event) + qsizetype(event.len);
        if (next > buffer.size())
            break;
        const char* name = buffer.constData() + offset + sizeof event;
        // The name ends at its first NUL or at the end of the field: "ab" with two NULs of padding
        // has length 4 and gives "ab".
        const QString fileName = event.len ? QString::fromLocal8Bit(name, int(qstrnlen(name, event.len)))
                                           : QString();
        // Moved on before the descriptor is checked; otherwise a record of another watch would be
        // read again for ever.
        offset = next;
        if (event.wd != wd)
            continue;
        const QString tail = QLatin1Char('|') + path + QLatin1Char('|') + fileName;
        // Separate tests, not a chain, because one mask may hold several bits: IN_CLOSE_WRITE |
        // IN_DELETE gives "deleted" and then "changed".
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            result.append(QStringLiteral("created") + tail);
        if (event.mask & (IN_DELETE | IN_MOVED_FROM))
            result.append(QStringLiteral("deleted") + tail);
        if (event.mask & IN_CLOSE_WRITE)
            result.append(QStringLiteral("changed") + tail);
        if (event.mask & IN_ATTRIB)
            result.append(QStringLiteral("attributes") + tail);
    }
    return result;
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
    // QtTest calls this before each test function; the reset also deletes the folder of the test
    // before.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        // Canonical, so that a link in the path of the temporary folder itself cannot make
        // expected paths differ from resolved ones.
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
        // Removing a path that was never watched counts as success, unlike adding one that is
        // missing or already there.
        QVERIFY(watcher.removePath(path("never-watched")));
        QVERIFY(watcher.removePath(m_root));
        QVERIFY(!watcher.isWatched(m_root));
        // Adding works again only because the removal really let go of the path; a second add of a
        // watched path fails, as above.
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
        QCOMPARE(created.takeFirst(), args(m_root, QStringLiteral("sub")));

        QVERIFY(touch(path("file")));
        // A new file is first created and then closed after writing, so once the change has
        // arrived the creation is already in its spy.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.takeFirst(), args(m_root, QStringLiteral("file")));
        QCOMPARE(created.takeFirst(), args(m_root, QStringLiteral("file")));

        QVERIFY(QFile::setPermissions(path("file"), QFile::ReadOwner));
        QVERIFY(attributes.wait());
        QCOMPARE(attributes.takeFirst(), args(m_root, QStringLiteral("file")));

        QVERIFY(QFile::rename(path("file"), path("renamed")));
        // A rename within the folder queues the old name before the new one, so waiting for the
        // creation covers the deletion too.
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
        // Made before the watch starts, so the marker folder below is the only creation that can
        // end the wait.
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
        // The queue keeps its order: with the marker reported, the earlier write has been handled
        // too, and it gave no change.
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
        QVERIFY(watcher.addPath(path("link")));
        QVERIFY(watcher.isWatchedSymlink(path("link")));
        // Watching a link also watches the folder it leads to, under the folder's own path.
        QVERIFY(watcher.isWatched(folder));
        QSignalSpy deleted(&watcher, &InotifyWatcher::pathDeleted);
        QSignalSpy changed(&watcher, &InotifyWatcher::pathChanged);
        QSignalSpy unregistered(&watcher, &InotifyWatcher::pathUnregistered);
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(deleted.wait());
        QCOMPARE(deleted.takeFirst(), args(folder, QString()));
        QTRY_VERIFY(!changed.isEmpty());
        // The link still exists and merely leads nowhere now, so it is reported as changed, while
        // the folder itself is reported as deleted.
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
        // The parent is not watched, so the move can only be noticed through the folder's own
        // watch. That watch follows the folder to its new name, so keeping it would report later
        // events under the old path.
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
        // One new file gives two signals: first under the real folder, then under the link that
        // leads to it.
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
        // The call succeeds, yet the target stays watched because the link still depends on it.
        QVERIFY(watcher.removePath(target));
        QVERIFY(watcher.isWatched(target));
        QVERIFY(watcher.removePath(path("link")));
        // Removing the link does not take its target along. The same removePath() that changed
        // nothing before now ends the watch, as no link needs it.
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
        // The parent has to be watched as well: removing and creating a link are events of the
        // folder that holds it.
        QVERIFY(watcher.addPath(m_root));
        QVERIFY(watcher.addPath(path("link")));
        QSignalSpy changed(&watcher, &InotifyWatcher::pathChanged);
        QSignalSpy deleted(&watcher, &InotifyWatcher::pathDeleted);
        QSignalSpy created(&watcher, &InotifyWatcher::pathCreated);
        // Both happen before the watcher reads its queue.
        QVERIFY(QFile::remove(path("link")));
        QVERIFY(QFile::link(path("b"), path("link")));
        QVERIFY(changed.wait());
        QCOMPARE(changed.takeFirst(), args(path("link"), QString()));
        QVERIFY(watcher.isWatched(path("b")));
        // The delayed report finds nothing left to report.
        QSignalSpy unregistered(&watcher, &InotifyWatcher::pathUnregistered);
        QVERIFY(touch(path("b/file")));
        // The two creations are the file under b and the same file under the link; the link's own
        // return in m_root adds none.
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
        // The wait is for the last signal of the sequence, so the deletion must be in its spy by
        // then, exactly once and under the link's own path, not as a name inside m_root.
        QVERIFY(unregistered.wait());
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.at(0), args(path("link"), QString()));
        QCOMPARE(unregistered.at(0).first().toString(), path("link"));
        QVERIFY(!watcher.isWatched(path("link")));
        QVERIFY(!watcher.isWatchedSymlink(path("link")));
    }

    // The event walk reads nothing but the bytes it read: the kernel's queue
    // is replaced by a pipe that delivers crafted buffers (truncated
    // records, lengths past the end, zero lengths, records across the
    // 4096-byte inline buffer), and only whole records are reported.
    void craftedBuffers()
    {
        InotifyWatcher watcher;
        QVERIFY(watcher.addPath(m_root));
        // Looked up while the watcher's instance is the newest one; its number is needed for the
        // swap below.
        const int queue = newestInotifyDescriptor();
        QVERIFY(queue >= 0);
        int pipeFds[2];
        QCOMPARE(pipe2(pipeFds, O_CLOEXEC), 0);
        // The first watch of a new instance has descriptor 1.
        const int wd = 1;
        // Closes the kernel's queue and puts the read end of the pipe under the same number, so
        // the watcher goes on reading without noticing.
        QCOMPARE(dup2(pipeFds[0], queue), queue);
        close(pipeFds[0]);

        QStringList seen;
        const auto note = [&seen](const char* kind) {
            return [&seen, kind](const QString& path, const QString& name) {
                seen.append(QLatin1String(kind) + QLatin1Char('|') + path + QLatin1Char('|') + name);
            };
        };
        // All four signals write into one list, which keeps their order across kinds; separate
        // spies would lose it.
        connect(&watcher, &InotifyWatcher::pathCreated, this, note("created"));
        connect(&watcher, &InotifyWatcher::pathDeleted, this, note("deleted"));
        connect(&watcher, &InotifyWatcher::pathChanged, this, note("changed"));
        connect(&watcher, &InotifyWatcher::pathAttributesChanged, this, note("attributes"));

        const quint32 masks[] = {IN_CREATE, IN_DELETE, IN_MOVED_TO, IN_MOVED_FROM, IN_CLOSE_WRITE,
                                 IN_ATTRIB, IN_CREATE | IN_ATTRIB, IN_CLOSE_WRITE | IN_DELETE};
        // A fixed seed builds the same buffers on every run, so a failing round can be repeated.
        QRandomGenerator random(4096);
        for (int round = 0; round < 300; ++round) {
            QByteArray buffer;
            // Every third round aims at 4000 to 4299 bytes, so that records fall across the
            // 4096-byte border; the others aim at 0 to 8999.
            const int target = round % 3 == 0 ? 4000 + int(random.bounded(300)) : int(random.bounded(9000));
            while (buffer.size() < target) {
                const int kind = int(random.bounded(10));
                // About one record in eight carries descriptor 7, which no watch has, and must be
                // passed over without a signal.
                const int recordWd = random.bounded(8) == 0 ? 7 : wd;
                const quint32 mask = masks[random.bounded(int(std::size(masks)))];
                QByteArray name(int(random.bounded(1, 40)), '\0');
                for (char& c : name)
                    c = char(random.bounded(1, 256));
                // A name field padded with NULs, as the kernel pads it.
                QByteArray field = name + QByteArray(int(random.bounded(4)), '\0');
                quint32 length = quint32(field.size());
                if (kind == 0) {
                    length = 0; // no name at all
                    field.clear();
                } else if (kind == 1) {
                    // Near the top of 32 bits, where adding it to an offset in 32-bit arithmetic
                    // would wrap round to a small value.
                    length = 0xffffffffu - quint32(random.bounded(64)); // far past the end
                } else if (kind == 2) {
                    // The field holds at most 39 + 3 = 42 bytes, so a length of 9000 or more ends
                    // past the buffer.
                    length = quint32(9000 + random.bounded(70000)); // past this buffer's end
                } else if (kind == 3) {
                    // The index stays within the name, not its padding; index 0 leaves an empty
                    // name.
                    field[int(random.bounded(name.size()))] = '\0'; // cut short by a NUL
                }
                buffer += record(recordWd, mask, length, field);
                // A parser cannot find a record behind one whose length is false, so the buffer
                // ends here.
                if (kind == 1 || kind == 2)
                    break;
            }
            // Cut anywhere, also inside a record's header.
            if (random.bounded(2))
                buffer.truncate(int(random.bounded(buffer.size() + 1)));
            // Writing no bytes would not wake the watcher, so there would be nothing to check.
            if (buffer.isEmpty())
                continue;

            seen.clear();
            // A buffer is at most about 9 KB and the pipe was drained in the round before, so with
            // the usual 64 KB capacity the write does not block.
            QCOMPARE(write(pipeFds[1], buffer.constData(), size_t(buffer.size())), ssize_t(buffer.size()));
            int pending = 0;
            // Runs the event loop until no bytes are left unread, which means the watcher has
            // taken in the whole buffer.
            QTRY_VERIFY(ioctl(queue, FIONREAD, &pending) == 0 && pending == 0);
            QCoreApplication::processEvents();
            // Each buffer is judged alone, so a record cut off at its end must not be carried over
            // into the next round.
            QCOMPARE(seen, expectedSignals(buffer, wd, m_root));
        }
        // Only the write end is closed here; the read end lives under the watcher's own descriptor
        // number.
        close(pipeFds[1]);
    }
};

QTEST_GUILESS_MAIN(TestInotifyWatcher)
#include "tst_inotifywatcher.moc"
