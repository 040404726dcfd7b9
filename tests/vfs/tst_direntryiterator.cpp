/*
 * Checks the folder iterator against its two sources, a real folder on disk and the contents held
 * by the SMB folder cache. A default-constructed cache iterator makes it read the disk, while one
 * made by cached() makes it walk the given contents under their read lock. Both are read with the
 * same loop of atEnd(), the accessors and next(). For the disk the tests also check the error that
 * tells an unreadable folder from an empty one.
 */
#include "direntryiterator_p.h"
#include "mounting/smbdircache_p.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;

namespace {

// What the iterator says of one object: "d" folder, "f" file, "l" link.
QString kind(const DirEntryIterator& it)
{
    // The questions are asked independently and the letters come in the fixed order d, f, l. A
    // link to a folder gives "dl", a broken link "l", and an object that is none of these an empty
    // string.
    QString text;
    if (it.isDir())
        text += QLatin1Char('d');
    if (it.isFile())
        text += QLatin1Char('f');
    if (it.isSymLink())
        text += QLatin1Char('l');
    return text;
}

// Name to kind, and the full paths, of every object the iterator reads.
QMap<QString, QString> readAll(DirEntryIterator& it, QStringList* paths = nullptr)
{
    // Sorted by name, since a folder on disk is read in no particular order. The paths are
    // appended in reading order instead.
    QMap<QString, QString> seen;
    for (; !it.atEnd(); it.next()) {
        seen.insert(it.fileName(), kind(it));
        if (paths)
            paths->append(it.filePath());
    }
    return seen;
}

// Builds contents as if the cache had already listed the folder. The values are the DT_ codes of
// dirent.h, and being a QMap it hands out the names in ascending order.
QSharedPointer<SmbDirCache::DirContents> contents(const QMap<QString, unsigned char>& entries)
{
    QSharedPointer<SmbDirCache::DirContents> result(new SmbDirCache::DirContents);
    result->entries = entries;
    result->loaded = true;
    return result;
}

// An iterator over cached contents, holding their read lock as the cache's
// own iterators do.
SmbDirCache::Iterator cached(const QSharedPointer<SmbDirCache::DirContents>& dir)
{
    // Locked here and not unlocked here: the iterator takes over the lock, and cachedObjects()
    // checks that it is free again once the iterator is gone.
    dir->lock.lockForRead();
    return SmbDirCache::Iterator(dir);
}

} // namespace

class TestDirEntryIterator : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_root;
    // Declared after m_dir and therefore destroyed before it, while the temporary folder still
    // exists.
    QScopedPointer<MarlinTest::UnreadableFolder> m_unreadable;

    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }

private Q_SLOTS:
    void initTestCase()
    {
        // The unprivileged re-run is given its folder.
        if (MarlinTest::isUnprivilegedRun())
            return;
        QVERIFY(m_dir.isValid());
        m_root = m_dir.path();

        // The folder ends up with seven objects, the number fileSystemObjects() compares: d, f,
        // .hidden, dirlink, filelink, broken and fifo.
        QVERIFY(QDir(m_root).mkpath(QStringLiteral("files/d")));
        QFile file(path(QStringLiteral("files/f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QFile(path(QStringLiteral("files/f"))).copy(path(QStringLiteral("files/.hidden"))));
        // Link targets are relative to the folder holding the link, so "d" means files/d. The
        // target "missing" is not created, which leaves that link broken.
        QVERIFY(QFile::link(QStringLiteral("d"), path(QStringLiteral("files/dirlink"))));
        QVERIFY(QFile::link(QStringLiteral("f"), path(QStringLiteral("files/filelink"))));
        QVERIFY(QFile::link(QStringLiteral("missing"), path(QStringLiteral("files/broken"))));
        QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("files/fifo"))).constData(), 0644)
                == 0);

        QVERIFY(QDir(m_root).mkpath(QStringLiteral("empty")));
        m_unreadable.reset(new MarlinTest::UnreadableFolder(path(QStringLiteral("unreadable"))));
        QVERIFY(m_unreadable->isValid());
    }

    void fileSystemObjects_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("file") << "f" << "f";
        QTest::newRow("hidden file") << ".hidden" << "f";
        QTest::newRow("folder") << "d" << "d";
        // Followed for the type questions, still reported as a link.
        QTest::newRow("link to folder") << "dirlink" << "dl";
        QTest::newRow("link to file") << "filelink" << "fl";
        QTest::newRow("broken link") << "broken" << "l";
        QTest::newRow("fifo") << "fifo" << "";
    }

    // Reads the whole folder for each row and then looks at that row's one name.
    void fileSystemObjects()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString folder = path(QStringLiteral("files"));
        DirEntryIterator it(folder, SmbDirCache::Iterator());
        QStringList paths;
        const QMap<QString, QString> seen = readAll(it, &paths);
        // Seven and not nine: "." and ".." are left out, while the hidden file is counted.
        QCOMPARE(seen.size(), 7);
        QVERIFY(seen.contains(name));
        QCOMPARE(seen.value(name), kind);
        QVERIFY(paths.contains(folder + QLatin1Char('/') + name));

        // Past the end nothing is current, and stepping on changes nothing.
        QVERIFY(it.fileName().isEmpty());
        QVERIFY(it.filePath().isEmpty());
        it.next();
        QVERIFY(it.atEnd());
    }

    void cachedObjects()
    {
        // The cache branch never looks at the disk: the folder need not exist.
        const QString folder = QStringLiteral("/nonexistent/share/dir");
        // Given unsorted; the names have to come out as a-dir, b-file, link, socket, unknown.
        const auto dir = contents({{QStringLiteral("link"), DT_LNK},
                                   {QStringLiteral("b-file"), DT_REG},
                                   {QStringLiteral("a-dir"), DT_DIR},
                                   {QStringLiteral("socket"), DT_SOCK},
                                   {QStringLiteral("unknown"), DT_UNKNOWN}});
        {
            // In a block of its own so that it is destroyed before the lock is tried again below.
            DirEntryIterator it(folder, cached(dir));
            // Fails to lock for writing as long as the iterator holds its read lock.
            QVERIFY(!dir->lock.tryLockForWrite());
            QStringList names;
            QStringList kinds;
            QStringList paths;
            for (; !it.atEnd(); it.next()) {
                names.append(it.fileName());
                kinds.append(kind(it));
                paths.append(it.filePath());
            }
            // Ascending names; a link is only a link, an unknown type nothing.
            QCOMPARE(names, QStringList({"a-dir", "b-file", "link", "socket", "unknown"}));
            QCOMPARE(kinds, QStringList({"d", "f", "l", "", ""}));
            QCOMPARE(paths.first(), folder + QStringLiteral("/a-dir"));
            QVERIFY(it.fileName().isEmpty());
            QVERIFY(it.filePath().isEmpty());
            QCOMPARE(kind(it), QString());
        }
        // The folder's lock goes with the iterator.
        QVERIFY(dir->lock.tryLockForWrite());
        // Undoes the successful try above, because a QReadWriteLock must not be destroyed while it
        // is held.
        dir->lock.unlock();
    }

    // Both sources are at their end from the start. On disk the read error stays 0, which tells an
    // empty folder from one that could not be read.
    void emptyFolder()
    {
        DirEntryIterator onDisk(path(QStringLiteral("empty")), SmbDirCache::Iterator());
        QVERIFY(onDisk.atEnd());
        QVERIFY(onDisk.fileName().isEmpty());
        QCOMPARE(onDisk.readError(), 0);

        const auto dir = contents({});
        DirEntryIterator inCache(path(QStringLiteral("empty")), cached(dir));
        QVERIFY(inCache.atEnd());
        QVERIFY(inCache.fileName().isEmpty());
    }

    // The expected codes are the errno values of opening the folder. An empty path reports 0, not
    // an error.
    void nothingToRead_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error"); // what readError() says
        QTest::newRow("missing") << "missing" << ENOENT;
        QTest::newRow("file") << "files/f" << ENOTDIR;
        QTest::newRow("empty path") << "" << 0;
    }

    void nothingToRead()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        // An empty name has to stay an empty path: path() would turn it into the root followed by
        // a slash, which is an existing folder.
        const QString folder = name.isEmpty() ? QString() : path(name);
        DirEntryIterator it(folder, SmbDirCache::Iterator());
        QVERIFY(it.atEnd());
        QVERIFY(it.fileName().isEmpty());
        // Stepping on without any entry must be harmless and leave the error in place.
        it.next();
        QVERIFY(it.atEnd());
        QCOMPARE(it.readError(), error);
        QCOMPARE(it.sizeHint(), 0);
    }

    void unreadableFolder()
    {
        const QString folder =
            MarlinTest::unreadableFolderToCheck(path(QStringLiteral("unreadable")));
        // An empty path means there is nothing to check in this process.
        if (folder.isEmpty())
            return;
        // The folder itself can still be examined, so the error below comes from reading its
        // contents.
        QVERIFY(QFileInfo(folder).isDir());
        DirEntryIterator it(folder, SmbDirCache::Iterator());
        QVERIFY(it.atEnd());
        QVERIFY(it.fileName().isEmpty());
        // Apart from this code the iterator looks the same as one over an empty folder.
        QCOMPARE(it.readError(), EACCES);
    }
};

QTEST_GUILESS_MAIN(TestDirEntryIterator)
#include "tst_direntryiterator.moc"
