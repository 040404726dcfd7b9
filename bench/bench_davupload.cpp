// Uploading to Apache over TLS: the WebDAV upload job against curl with the
// same login and certificate check, for one 1 GiB file (against `curl -T`)
// and for 1,000 files of 16 KiB (against a `curl -T` process per file, as
// a user's script would do it, and against one curl sending them all on one
// connection, the raw limit). The server's copies are compared by SHA-256.
// Needs root and a mount namespace of its own (the test CA is bound over
// /etc/ssl/certs): run it with bench/run_davupload.sh.

#include "benchcommon.h"
#include "benchdavserver.h"
#include "scriptedauthenticator.h"

#include "davsuploadjob.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// The printed table headings spell out "1 GiB file" and "1,000 files of 16 KiB" as plain text, so
// a change to these sizes has to be made there too.
const int count = 1000;
const qint64 smallSize = 16 << 10;
const qint64 bigSize = qint64(1) << 30;
const QString password = QStringLiteral("bench-Secret-1");

// Pads to four digits, so 7 gives "file 0007" and name order equals number order up to 9999. The
// space in the name has to be percent-encoded in URLs and quoted in curl's config.
QString fileName(int i)
{
    return QStringLiteral("file %1").arg(i, 4, 10, QLatin1Char('0'));
}

// Writes one block of at most 1 MiB over and over, so a big file never sits in memory whole. A
// size above 1 MiB must be a multiple of it, or the file ends up rounded up to whole blocks.
bool writeFile(const QString& path, qint64 size, int seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(int(std::min<qint64>(size, 1 << 20)), '\0');
    // The i / 509 term breaks the 256-byte period that i * 13 alone would have. With seed 1, byte
    // 253 is 218 and byte 509 is 219, where both would otherwise be 218.
    for (int i = 0; i < block.size(); ++i)
        block[i] = char((i * 13 + seed + i / 509) & 0xff);
    for (qint64 written = 0; written < size; written += block.size()) {
        // Stamps the block's number into its first byte, so neighbouring blocks differ and a
        // swapped or repeated one changes the sum. The number wraps after 256 blocks.
        block[0] = char(written >> 20);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// The SHA-256 of every file of a folder by name, one text.
QByteArray folderSum(const QString& folder)
{
    QCryptographicHash all(QCryptographicHash::Sha256);
    // Hidden files and subfolders are not listed, so they do not count in the sum. The order by
    // name makes two folders with equal files give equal sums.
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        QFile file(folder + QLatin1Char('/') + name);
        QCryptographicHash one(QCryptographicHash::Sha256);
        // An unreadable file gives an empty result, which cannot equal a real sum of 64 hex
        // digits.
        if (!file.open(QIODevice::ReadOnly) || !one.addData(&file))
            return QByteArray();
        all.addData(name.toUtf8() + ':' + one.result());
    }
    return all.result().toHex();
}

// Each run must start from an empty folder, or copies left by the run before could make a failed
// upload look right. The mode is set apart from mkpath because the umask would narrow it.
bool clearFolder(const QString& folder)
{
    QDir(folder).removeRecursively();
    return QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0777) == 0;
}

qint64 residentBytes()
{
    const long kb = residentKb();
    return kb < 0 ? -1 : qint64(kb) * 1024;
}

// Only the error signal raises the count. A question or fatal2 cancels the job without touching
// it, so callers compare the folders as well.
struct JobRun
{
    double ms = 0;
    int errors = 0;
    qint64 residentGrowth = 0;
};

// Runs one upload to its end in a local event loop, answering every signal itself since nobody is
// there to ask.
JobRun runJob(const QString& work, const QUrl& url, const EntryList& sources)
{
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers = {ScriptedAuthenticator::password(password)};
    auto* job = new DavsUploadJob(authenticator, nullptr);
    job->setDestination(VFS::ptr()->entry(work), url);
    job->setSources(sources);
    JobRun run;
    QObject::connect(job, &FOpsJob::error, job, [job, &run](const QString& text) {
        ++run.errors;
        std::fprintf(stderr, "%s\n", qPrintable(text));
        // Queued, so the reply reaches the job after its signal has returned and not from inside
        // it. The method is looked up by name at run time, so renaming it would still compile.
        QMetaObject::invokeMethod(job, "reply", Qt::QueuedConnection, Q_ARG(QVariant, 3));
    });
    QObject::connect(job, &FOpsJob::question, job, [job](const QString& text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        job->cancel();
    });
    QObject::connect(job, &FOpsJob::fatal2, job, [job](const QString& text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        job->cancel();
    });
    QEventLoop loop;
    // Connected before the start. A quit that came before exec() would be lost and the loop would
    // wait forever, so finished has to arrive once the loop runs.
    QObject::connect(job, &FOpsJob::finished, &loop, &QEventLoop::quit);
    // Taken after the job has its sources, so building them is not counted as growth.
    const qint64 before = residentBytes();
    QElapsedTimer timer;
    timer.start();
    job->start();
    loop.exec();
    run.ms = timer.nsecsElapsed() / 1e6;
    // Read before the delete, so that what the job still holds is included.
    run.residentGrowth = residentBytes() - before;
    delete job;
    return run;
}

// The time includes starting the process. The exit code is not returned; callers judge success by
// comparing folders.
double runCurl(const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess::execute(QStringLiteral("curl"), arguments);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    // Declared after root, so it is destroyed before the folder it works in is removed.
    DavServer server(root.path());
    if (!startBenchDavServer(server, root.path(), password))
        return 1;
    // The same folder seen from two sides: this is its local path, the URL below its address on
    // the server.
    const QString work = server.davFolder() + QStringLiteral("/work");
    const QUrl url(server.url(QStringLiteral("bob"), QStringLiteral("/dav/work")));
    QUrl https = url;
    https.setScheme(QStringLiteral("https"));
    https.setUserInfo(QString());
    // Takes a plain name and encodes it: "file 0007" ends in "file%200007".
    const auto itemUrl = [&https](const QString& name) {
        QUrl item = https;
        item.setPath(https.path() + QLatin1Char('/') + name);
        return item.toString(QUrl::FullyEncoded);
    };
    const QString config = root.path() + QStringLiteral("/curl.conf");
    {
        // The inner block closes the file, and so flushes it, before curl reads it.
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write("user = \"bob:" + password.toUtf8() + "\"\n");
    }
    const QString ca = root.path() + QStringLiteral("/certs/marlin-test-ca.pem");
    const QStringList curlCommon{QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"),
                                 QStringLiteral("/dev/null"), QStringLiteral("-K"), config,
                                 QStringLiteral("--cacert"), ca};

    // The sources, outside the server's folder; the big one alone in a
    // folder, so that its sum is taken as the server's.
    const QString bigFolder = root.path() + QStringLiteral("/bigsource");
    const QString bigPath = bigFolder + QStringLiteral("/big");
    const QString small = root.path() + QStringLiteral("/small");
    QDir().mkpath(small);
    QDir().mkpath(bigFolder);
    if (!writeFile(bigPath, bigSize, 1))
        return 1;
    EntryList smallSources;
    for (int i = 0; i < count; ++i) {
        if (!writeFile(small + QLatin1Char('/') + fileName(i), smallSize, i))
            return 1;
        smallSources.append(VFS::ptr()->entry(small + QLatin1Char('/') + fileName(i)));
    }
    const QByteArray wantBig = folderSum(bigFolder);
    const QByteArray wantSmall = folderSum(small);

    // 1 GiB.
    clearFolder(work);
    const double curlBig = runCurl(curlCommon + QStringList{QStringLiteral("-T"), bigPath, itemUrl(QStringLiteral("big"))});
    const bool curlBigOk = folderSum(work) == wantBig;
    clearFolder(work);
    const JobRun jobBig = runJob(work, url, EntryList() << VFS::ptr()->entry(bigPath));
    const bool jobBigOk = folderSum(work) == wantBig && jobBig.errors == 0;

    // 1,000 small files: one curl process each.
    clearFolder(work);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        QProcess::execute(QStringLiteral("curl"), curlCommon + QStringList{QStringLiteral("-T"),
                                                                           small + QLatin1Char('/') + fileName(i),
                                                                           itemUrl(fileName(i))});
    const double loopMs = timer.nsecsElapsed() / 1e6;
    const bool loopOk = folderSum(work) == wantSmall;
    // One curl for all, one connection.
    clearFolder(work);
    const QString list = root.path() + QStringLiteral("/all.conf");
    {
        QFile file(list);
        file.open(QIODevice::WriteOnly);
        for (int i = 0; i < count; ++i) {
            file.write("upload-file = \"" + QFile::encodeName(small + QLatin1Char('/') + fileName(i)) + "\"\n");
            file.write("url = \"" + itemUrl(fileName(i)).toUtf8() + "\"\n");
            // Repeated for each file, as one output option covers only one URL.
            file.write("output = \"/dev/null\"\n");
        }
    }
    // Does not use curlCommon, whose single -o would not match the list's pairs.
    const double oneCurlMs = runCurl({QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-K"), config,
                                      QStringLiteral("--cacert"), ca, QStringLiteral("-K"), list});
    const bool oneCurlOk = folderSum(work) == wantSmall;
    // The job.
    clearFolder(work);
    const JobRun jobSmall = runJob(work, url, smallSources);
    const bool jobSmallOk = folderSum(work) == wantSmall && jobSmall.errors == 0;
    server.stop();

    const double mib = double(bigSize) / (1 << 20);
    std::printf("%-34s %10s %10s %6s\n", "1 GiB file", "ms", "MiB/s", "same");
    std::printf("%-34s %10.1f %10.1f %6s\n", "curl -T", curlBig, mib / (curlBig / 1000), curlBigOk ? "yes" : "NO");
    std::printf("%-34s %10.1f %10.1f %6s\n", "DavsUploadJob", jobBig.ms, mib / (jobBig.ms / 1000),
                jobBigOk ? "yes" : "NO");
    // Curl's time over the job's, so above 1 the job is faster: 950 ms against 1,000 ms gives
    // 0.95.
    std::printf("job speed / curl: %.2f (target >= 0.95); resident growth %.1f MiB\n\n", curlBig / jobBig.ms,
                jobBig.residentGrowth / double(1 << 20));
    std::printf("%-34s %10s %12s %6s\n", "1,000 files of 16 KiB", "ms", "ms per file", "same");
    std::printf("%-34s %10.1f %12.3f %6s\n", "one curl, one connection (limit)", oneCurlMs, oneCurlMs / count,
                oneCurlOk ? "yes" : "NO");
    std::printf("%-34s %10.1f %12.3f %6s\n", "DavsUploadJob", jobSmall.ms, jobSmall.ms / count,
                jobSmallOk ? "yes" : "NO");
    std::printf("%-34s %10.1f %12.3f %6s\n", "curl -T per file", loopMs, loopMs / count, loopOk ? "yes" : "NO");
    std::printf("job speed / curl loop: %.2f (target >= 1.0); / one curl: %.2f (target >= 0.8)\n",
                loopMs / jobSmall.ms, oneCurlMs / jobSmall.ms);
    std::printf("resident growth per uploaded file: %.0f bytes\n", double(jobSmall.residentGrowth) / count);
    // The exit code tells only whether the copies matched; a missed speed target is just printed.
    return curlBigOk && jobBigOk && loopOk && oneCurlOk && jobSmallOk ? 0 : 1;
}
