// The note a restore from the trash keeps while it runs, and what the next
// start of the service does with a note whose restore ended in the middle
// (a child process that notes an item and ends without its destructor, as
// a killed service does): the record of an item that is back in place goes,
// as long as it is the record file noted; one whose item is still in the
// trash, or that was replaced since, stays; a note its running owner holds
// is left alone.

#include "restorejournal.h"
#include "wrentrash.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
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

} // namespace

class TestRestoreJournal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void recovered_data();
    void recovered();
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
