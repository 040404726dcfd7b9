// The remove job run by the service object in the test's process: items are
// deleted for good, links without their targets, trashed files leave the
// trash's records and size, and what cannot be deleted stays with its
// folders.

#include "runtime/fops.h"
#include "fopsservice.h"
#include "iterationresult.h"
#include "removejob.h"
#include "scratchmounts.h"
#include "servicejobrun.h"
#include "runtime/trash.h"
#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// The result is a temporary: its constData() holds for the call it is passed to, no longer.
QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Not UTF-8, blanks, a newline, "%", a leading "-", near NAME_MAX.
QString oddName(char tail)
{
    // 8 odd bytes and 240 of the tail make 248, below the 255 of NAME_MAX. Different tails give
    // different names in one folder.
    return QFile::decodeName(QByteArray("-a b\n%\xff\xfe") + QByteArray(240, tail));
}

// Makes the missing parent folders too, so one call can build a branch of a tree. A short write
// counts as a failure.
bool put(const QString& path, const QByteArray& data)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, data.constData(), size_t(data.size())) == data.size();
    return ::close(fd) == 0 && ok;
}

// lstat() looks at the link itself: a dangling link exists, and a link whose target is still there
// can be seen to be gone.
bool exists(const QString& path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0;
}

} // namespace

// Each row of remove() builds its items in a new folder, lets run() carry a RemoveJob through the
// service, and compares what is left, the trash records and the progress with what it expected.
class TestRemoveJob : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_top;
    std::unique_ptr<FOpsService> m_service;
    int m_row = 0;
    // What makeLocked() mounted during the current test, for cleanup() to detach.
    QStringList m_mounts;

    // The last run's total bytes, its last and its highest progress value.
    qulonglong m_total = 0;
    qulonglong m_value = 0;
    qulonglong m_peak = 0;

    // Runs a remove job; -1 among the replies cancels it.
    ServiceJobRun run(const QStringList& sources, const QList<int>& replies = {})
    {
        EntryList list;
        for (const QString& source : sources)
            list << VFS::ptr()->entry(source);
        auto* job = new RemoveJob(list, m_service.get());
        // The members outlive a run, so they are cleared before the new job can report.
        m_total = m_value = m_peak = 0;
        connect(job, &FOpsJob::updateTotal, this, [this](qulonglong total) { m_total = total; });
        // The peak is kept beside the last value because progress that overshot and then fell back
        // would not show in the last value.
        connect(job, &FOpsJob::updateValue, this, [this](qulonglong value) {
            m_value = value;
            m_peak = std::max(m_peak, value);
        });
        return runServiceJob(m_service.get(), job, replies);
    }

    // A folder holding one file that no one, root included, can delete:
    // a small tmpfs mounted read-only.
    bool makeLocked(const QString& path)
    {
        if (!mountTmpfs(path, 1024 * 1024))
            return false;
        // Noted right after mounting, so that cleanup() detaches it even if one of the next steps
        // fails. The file must be written before the mount turns read-only.
        m_mounts << path;
        return put(path + QStringLiteral("/kept"), "kept") && remountReadOnly(path);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_top = m_dir.path();
        QVERIFY(mountTmpfs(m_top, 64 * 1024 * 1024));
        m_service.reset(new FOpsService);
        QVERIFY(FOps::ptr());
    }
    // QTest calls it after every row, failed ones included. MNT_DETACH takes a mount away even
    // while it is in use, and clearing the list keeps the next row from detaching it again.
    void cleanup()
    {
        for (const QString& path : qAsConst(m_mounts))
            ::umount2(native(path).constData(), MNT_DETACH);
        m_mounts.clear();
    }
    void remove_data();
    void remove();
    void cancelInTheMiddle();
};

void TestRemoveJob::remove_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"file", "folder tree", "link to a folder", "folder holding a link to a full folder",
                             "files in the trash", "folder in the trash", "undeletable item"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TestRemoveJob::remove()
{
    QFETCH(QString, kind);
    const QString row = m_top + QStringLiteral("/row%1").arg(++m_row);
    const QString name = oddName('n');
    const QString item = row + QLatin1Char('/') + name;
    // Outside what is removed; must stay whole.
    const QString target = row + QStringLiteral("/target");
    QVERIFY(put(target + QStringLiteral("/inner/t"), "t"));
    // Defaults for the kinds with a single item; the branches below replace or extend them.
    QStringList sources{item};
    QStringList gone{item};
    QStringList kept{target + QStringLiteral("/inner/t")};
    QList<int> replies;
    int messages = 0;
    QString reportedFolder;
    // The size expected after the run. Kinds outside the trash leave it as it is, so for them the
    // job must not change it.
    qulonglong trashSize = m_service->actualTrashSize();
    QStringList trashed;
    // The bytes of the files removed or meant to be; links count for
    // nothing, as in the analysis.
    qulonglong total = 0;

    if (kind == QLatin1String("file")) {
        QVERIFY(put(item, "data"));
        total = 4;
    } else if (kind == QLatin1String("folder tree")) {
        // Two files of one byte make the total of 2; the link and the empty folders add nothing.
        QVERIFY(put(item + QStringLiteral("/a"), "a") && put(item + QLatin1Char('/') + oddName('x') + QStringLiteral("/b/c"), "c"));
        QVERIFY(QDir().mkpath(item + QStringLiteral("/empty/deeper")));
        QVERIFY(::symlink("a", native(item + QStringLiteral("/link")).constData()) == 0);
        total = 2;
    } else if (kind == QLatin1String("link to a folder")) {
        QVERIFY(::symlink(native(target).constData(), native(item).constData()) == 0);
    } else if (kind == QLatin1String("folder holding a link to a full folder")) {
        // Only f counts: the byte in target/inner/t lies behind the link and must be neither
        // counted nor deleted.
        QVERIFY(put(item + QStringLiteral("/f"), "f"));
        QVERIFY(::symlink(native(target).constData(), native(item + QStringLiteral("/to target")).constData()) == 0);
        total = 1;
    } else if (kind == QLatin1String("files in the trash")) {
        sources.clear();
        gone.clear();
        for (const char tail : {'p', 'q'}) {
            const QString path = row + QLatin1Char('/') + oddName(tail);
            QVERIFY(put(path, QByteArray(1000, tail)));
            QString inTrash;
            QVERIFY(Trash::ptr()->registerFile(path, inTrash));
            // The trash lies on another file system.
            QVERIFY(put(inTrash, QByteArray(1000, tail)) && QFile::remove(path));
            // The test puts the file into the trash by hand, so it has to raise the service's
            // cached size by hand too.
            m_service->increaseTrashSize(1000);
            QCOMPARE(Trash::ptr()->registeredFilePath(inTrash), path);
            sources << inTrash;
            gone << inTrash;
            trashed << inTrash;
        }
        // Read after both files were added, so taking off 2000 gives the size from before them.
        trashSize = m_service->actualTrashSize() - 2000;
        total = 2000;
    } else if (kind == QLatin1String("folder in the trash")) {
        // Deleted whole: the bytes of its files leave the cached size.
        QVERIFY(put(item + QStringLiteral("/p"), QByteArray(1000, 'p')) && put(item + QStringLiteral("/deep/q"), QByteArray(700, 'q')));
        QVERIFY(::symlink("p", native(item + QStringLiteral("/deep/link")).constData()) == 0);
        QString inTrash;
        QVERIFY(Trash::ptr()->registerFile(item, inTrash));
        // -a copies the link as a link. Followed, it would become another file of 1000 bytes and
        // the total of 1700 would be wrong.
        QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), item, inTrash}) == 0);
        QVERIFY(QDir(item).removeRecursively());
        m_service->increaseTrashSize(1700);
        sources = gone = trashed = QStringList{inTrash};
        trashSize = m_service->actualTrashSize() - 1700;
        total = 1700;
    } else if (kind == QLatin1String("undeletable item")) {
        QVERIFY(put(item + QStringLiteral("/a"), "a") && put(item + QStringLiteral("/z/z"), "z"));
        QVERIFY(makeLocked(item + QStringLiteral("/locked")));
        // a and z go although the locked folder between them fails: the job continues after Skip.
        gone = QStringList{item + QStringLiteral("/a"), item + QStringLiteral("/z")};
        kept << item + QStringLiteral("/locked/kept");
        // Given in the order of the messages: Skip for the file, Yes for the folder that remains.
        replies << IterationResult::ReplySkip << IterationResult::ReplyYes;
        // The error for the file, then the folder it kept.
        messages = 2;
        reportedFolder = item + QStringLiteral("/locked");
        // One byte each for a and z, and the 4 of "kept", which count in the total though they
        // stay.
        total = 6;
    }

    const ServiceJobRun result = run(sources, replies);
    QVERIFY(result.finished);
    QVERIFY2(result.messages.size() == messages, qPrintable(result.messages.join(QLatin1Char('|'))));
    if (!reportedFolder.isEmpty()) {
        QVERIFY2(result.messages.first().contains(QLatin1String("kept")), qPrintable(result.messages.first()));
        QVERIFY2(result.messages.last().contains(reportedFolder), qPrintable(result.messages.last()));
    }
    for (const QString& path : qAsConst(gone))
        QVERIFY2(!exists(path), qPrintable(path));
    for (const QString& path : qAsConst(kept))
        QVERIFY2(exists(path), qPrintable(path));
    QCOMPARE(m_service->actualTrashSize(), trashSize);
    for (const QString& path : qAsConst(trashed))
        QCOMPARE(Trash::ptr()->registeredFilePath(path), QString());
    // The progress reaches its total when all went, and goes no further.
    QCOMPARE(m_total, total);
    QVERIFY2(m_peak <= total, qPrintable(QString::number(m_peak)));
    // After an error the last value isn't compared, as not all bytes were removed.
    if (messages == 0)
        QCOMPARE(m_value, total);
}

// The first message is answered with a cancel. The two files a and z are not checked, only the
// folders and the locked file.
void TestRemoveJob::cancelInTheMiddle()
{
    const QString root = m_top + QStringLiteral("/cancel");
    QVERIFY(put(root + QStringLiteral("/a/a"), "a") && put(root + QStringLiteral("/m/z"), "z"));
    // The locked folder lies two levels down, so folders above and beside it show whether any was
    // deleted after the cancel.
    QVERIFY(makeLocked(root + QStringLiteral("/m/locked")));
    const ServiceJobRun result = run({root}, {-1});
    QVERIFY(result.finished);
    QVERIFY(!result.messages.isEmpty());
    // Cancelled at the undeletable file: every folder it reached stays,
    // emptied or not.
    for (const char* path : {"", "/a", "/m", "/m/locked"})
        QVERIFY2(exists(root + QLatin1String(path)), path);
    QVERIFY(exists(root + QStringLiteral("/m/locked/kept")));
}

QTEST_MAIN(TestRemoveJob)
#include "tst_removejob.moc"
