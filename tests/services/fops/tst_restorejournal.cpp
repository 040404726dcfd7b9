// The note a restore from the trash keeps while it runs, and what the next
// start of the service does with a note whose restore ended in the middle
// (a child process that notes an item and ends without its destructor, as
// a killed service does): the record of an item that is back in place goes,
// as long as it is the record file noted; one whose item is still in the
// trash, or that was replaced since, stays; a note its running owner holds
// is left alone. A folder whose whole copy got its name in its place has
// what is left of it in the trash removed, as far as the copy, still the
// one noted, holds each node's data as the user's own, and then its record.

#include "restorejournal.h"
#include "runtime/itemidentity.h"
#include "wrentrash.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <algorithm>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Marlin;

namespace {

// Not UTF-8, a blank, a newline, "%" and a leading "-".
const QByteArray oddName = QByteArray("-a b\n%\xff");

bool exists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

bool writeFile(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool ok = fd >= 0 && ::write(fd, data.constData(), size_t(data.size())) == data.size();
    return fd >= 0 && ::close(fd) == 0 && ok;
}

// The folder's files, by path below it, and their data ("-> text" for a
// link).
QMap<QByteArray, QByteArray> treeOf(const QByteArray& folder, const QByteArray& below = QByteArray())
{
    QMap<QByteArray, QByteArray> tree;
    const QByteArray at = below.isEmpty() ? folder : folder + '/' + below;
    for (const QString& entry : QDir(QFile::decodeName(at)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QByteArray name = QFile::encodeName(entry);
        const QByteArray path = below.isEmpty() ? name : below + '/' + name;
        struct stat st;
        if (::lstat(QByteArray(folder + '/' + path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            tree.insert(path + '/', QByteArray());
            const QMap<QByteArray, QByteArray> inner = treeOf(folder, path);
            for (auto it = inner.cbegin(); it != inner.cend(); ++it)
                tree.insert(it.key(), it.value());
        } else if (S_ISLNK(st.st_mode)) {
            char text[PATH_MAX];
            const ssize_t n = ::readlink(QByteArray(folder + '/' + path).constData(), text, sizeof text);
            tree.insert(path, "-> " + QByteArray(text, int(std::max<ssize_t>(n, 0))));
        } else {
            QFile file(QFile::decodeName(folder + '/' + path));
            tree.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable"));
        }
    }
    return tree;
}

// Copies the tree below from into the new folder to as a copy writes it:
// each file's data and modification time, each link's text.
bool copyTree(const QByteArray& from, const QByteArray& to)
{
    if (::mkdir(to.constData(), 0700) != 0)
        return false;
    for (const QString& entry : QDir(QFile::decodeName(from)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QByteArray source = from + '/' + QFile::encodeName(entry);
        const QByteArray target = to + '/' + QFile::encodeName(entry);
        struct stat st;
        if (::lstat(source.constData(), &st) != 0)
            return false;
        if (S_ISDIR(st.st_mode)) {
            if (!copyTree(source, target))
                return false;
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            char text[PATH_MAX];
            const ssize_t n = ::readlink(source.constData(), text, sizeof text);
            if (n <= 0 || ::symlink(QByteArray(text, int(n)).constData(), target.constData()) != 0)
                return false;
        } else {
            QFile file(QFile::decodeName(source));
            if (!file.open(QIODevice::ReadOnly) || !writeFile(target, file.readAll()))
                return false;
        }
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    }
    return true;
}

ItemIdentity identityAt(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    const int folder = ::open(path.left(slash).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const ItemIdentity identity = ItemIdentity::of(folder, path.mid(slash + 1));
    ::close(folder);
    return identity;
}

} // namespace

class TestRestoreJournal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void recovered_data();
    void recovered();
    void placedFolderFinished_data();
    void placedFolderFinished();
    void heldByItsOwner();

private:
    // The file made in the work folder and trashed as the trash job does:
    // its record first, then the file; its path in the trash.
    QByteArray trashed();
    QByteArray notesFolder() const;

    QByteArray m_work;
    QByteArray m_original;
};

void TestRestoreJournal::init()
{
    m_work = QFile::encodeName(QDir::homePath()) + "/work";
    QVERIFY(QDir().mkpath(QFile::decodeName(m_work)));
    m_original = m_work + '/' + oddName;
}

void TestRestoreJournal::cleanup()
{
    QDir(QFile::decodeName(m_work)).removeRecursively();
    QDir(QFile::decodeName(WrenTrash::getTopDirPath())).removeRecursively();
    QDir(QFile::decodeName(notesFolder())).removeRecursively();
}

QByteArray TestRestoreJournal::notesFolder() const
{
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.startsWith('/'))
        state = QFile::encodeName(QDir::homePath()) + "/.local/state";
    return state + "/wren/restore";
}

QByteArray TestRestoreJournal::trashed()
{
    if (!writeFile(m_original, "original"))
        return QByteArray();
    const QByteArray target = WrenTrash::registerFile(m_original);
    if (target.isEmpty() || ::rename(m_original.constData(), target.constData()) != 0)
        return QByteArray();
    return target;
}

void TestRestoreJournal::recovered_data()
{
    QTest::addColumn<QString>("since");
    QTest::addColumn<bool>("recordStays");
    QTest::newRow("back in place, its record as noted") << QStringLiteral("back") << false;
    QTest::newRow("still in the trash") << QStringLiteral("in the trash") << true;
    QTest::newRow("back in place, its record replaced since") << QStringLiteral("replaced") << true;
}

void TestRestoreJournal::recovered()
{
    QFETCH(QString, since);
    QFETCH(bool, recordStays);
    const QByteArray inTrash = trashed();
    QVERIFY(!inTrash.isEmpty());
    const QByteArray record = WrenTrash::getInfoPath(inTrash);
    QVERIFY(exists(record));
    const bool back = since != QLatin1String("in the trash");

    // The restore's process notes the item, moves it back and ends before
    // it drops the record.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        auto* journal = new RestoreJournal;
        const bool noted = journal->note(inTrash) == 0;
        const bool moved = !back || ::rename(inTrash.constData(), m_original.constData()) == 0;
        ::_exit(noted && moved ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(RestoreJournal::names().size(), 1);
    if (since == QLatin1String("replaced")) {
        // Another record of that name, a file of its own.
        QVERIFY(::unlink(record.constData()) == 0);
        QVERIFY(writeFile(record, "[Trash Info]\nPath=/elsewhere\nDeletionDate=2026-01-01T00:00:00\n"));
    }

    for (const QByteArray& name : RestoreJournal::names())
        RestoreJournal::recover(name);
    QCOMPARE(exists(record), recordStays);
    QCOMPARE(exists(inTrash), !back);
    QCOMPARE(exists(m_original), back);
    // Seen to: the note is gone.
    QCOMPARE(RestoreJournal::names(), QList<QByteArray>());
}

void TestRestoreJournal::placedFolderFinished_data()
{
    QTest::addColumn<QString>("since");
    // What stays of the folder in the trash, by path below it; with
    // anything, its record stays too.
    QTest::addColumn<QByteArrayList>("left");
    QTest::newRow("named, its trash copy whole") << QStringLiteral("named") << QByteArrayList();
    QTest::newRow("named, its trash copy partly gone") << QStringLiteral("partly gone") << QByteArrayList();
    QTest::newRow("named, a file in the trash changed since")
        << QStringLiteral("changed") << QByteArrayList{"sub b/", "sub b/" + oddName};
    QTest::newRow("named, a file of the copy another user's")
        << QStringLiteral("another user's") << QByteArrayList{"sub b/", "sub b/" + oddName};
    QTest::newRow("another folder in its place since")
        << QStringLiteral("replaced") << QByteArrayList{"a", "link", "sub b/", "sub b/" + oddName};
    QTest::newRow("never named") << QStringLiteral("hidden") << QByteArrayList{"a", "link", "sub b/", "sub b/" + oddName};
}

// A folder restored whole by a copy that got its name in its place before
// the service ended, with part of it or all of it still in the trash.
void TestRestoreJournal::placedFolderFinished()
{
    QFETCH(QString, since);
    QFETCH(QByteArrayList, left);
    const QByteArray folder = m_original;
    QVERIFY(::mkdir(folder.constData(), 0755) == 0 && ::mkdir(QByteArray(folder + "/sub b").constData(), 0700) == 0);
    QVERIFY(writeFile(folder + "/a", "a") && writeFile(folder + "/sub b/" + oddName, "inner"));
    QVERIFY(::symlink("sub b", QByteArray(folder + "/link").constData()) == 0);
    const QMap<QByteArray, QByteArray> whole = treeOf(folder);
    const QByteArray inTrash = WrenTrash::registerFile(folder);
    QVERIFY(!inTrash.isEmpty());
    QVERIFY(::rename(folder.constData(), inTrash.constData()) == 0);
    const QByteArray record = WrenTrash::getInfoPath(inTrash);
    // Its copy, made beside its place and named there, or still hidden.
    const QByteArray hidden = m_work + "/.hidden copy";
    QVERIFY(copyTree(inTrash, hidden));
    const ItemIdentity copy = identityAt(hidden);
    if (since != QLatin1String("hidden"))
        QVERIFY(::rename(hidden.constData(), folder.constData()) == 0);

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        struct stat back;
        auto* journal = new RestoreJournal;
        const bool noted = journal->note(inTrash) == 0 && ::stat(m_work.constData(), &back) == 0
            && journal->notePlaced(inTrash, identityAt(inTrash), m_work, back.st_dev, back.st_ino, oddName, copy) == 0;
        ::_exit(noted ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (since == QLatin1String("partly gone")) {
        QVERIFY(::unlink(QByteArray(inTrash + "/a").constData()) == 0);
        QVERIFY(::unlink(QByteArray(inTrash + "/link").constData()) == 0);
    } else if (since == QLatin1String("changed")) {
        QFile file(QFile::decodeName(inTrash + "/sub b/" + oddName));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write("!") == 1);
    } else if (since == QLatin1String("another user's")) {
        if (::geteuid() != 0)
            QSKIP("gives a file to another user as root");
        const struct passwd* nobody = ::getpwnam("nobody");
        QVERIFY(nobody);
        QVERIFY(::lchown(QByteArray(folder + "/sub b/" + oddName).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    } else if (since == QLatin1String("replaced")) {
        QVERIFY(::rename(folder.constData(), hidden.constData()) == 0);
        QVERIFY(copyTree(hidden, folder));
    }
    const QMap<QByteArray, QByteArray> inTrashBefore = treeOf(inTrash);
    const QMap<QByteArray, QByteArray> placedBefore = treeOf(since == QLatin1String("hidden") ? hidden : folder);

    for (const QByteArray& name : RestoreJournal::names())
        RestoreJournal::recover(name);
    QCOMPARE(RestoreJournal::names(), QList<QByteArray>());
    // The copy is as it was; what stays in the trash is as it was.
    QCOMPARE(treeOf(since == QLatin1String("hidden") ? hidden : folder), placedBefore);
    QCOMPARE(placedBefore, whole);
    QCOMPARE(exists(inTrash), !left.isEmpty());
    QCOMPARE(exists(record), !left.isEmpty());
    QCOMPARE(treeOf(inTrash).keys(), left);
    const QMap<QByteArray, QByteArray> stays = treeOf(inTrash);
    for (auto it = stays.cbegin(); it != stays.cend(); ++it)
        QCOMPARE(it.value(), inTrashBefore.value(it.key()));
}

// The note of a restore that runs: nothing of it is touched, and it goes
// with its owner.
void TestRestoreJournal::heldByItsOwner()
{
    const QByteArray inTrash = trashed();
    QVERIFY(!inTrash.isEmpty());
    const QByteArray record = WrenTrash::getInfoPath(inTrash);
    {
        RestoreJournal journal;
        QCOMPARE(journal.note(inTrash), 0);
        QVERIFY(::rename(inTrash.constData(), m_original.constData()) == 0);
        const QList<QByteArray> names = RestoreJournal::names();
        QCOMPARE(names.size(), 1);
        RestoreJournal::recover(names.first());
        QVERIFY(exists(record));
        QCOMPARE(RestoreJournal::names(), names);
    }
    QCOMPARE(RestoreJournal::names(), QList<QByteArray>());
    QVERIFY(exists(record));
}

QTEST_GUILESS_MAIN(TestRestoreJournal)
#include "tst_restorejournal.moc"
