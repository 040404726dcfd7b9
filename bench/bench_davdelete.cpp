// Deleting 1,000 files on Apache over TLS: the WebDAV delete job (one
// connection kept open) against a curl process per DELETE with the same
// login, and the bare unlink of the same files as the raw limit. Results
// are checked on the server. Needs root and a mount namespace of its own
// (the test CA is bound over /etc/ssl/certs): run it with bench/run_davdelete.sh.

#include "benchdavserver.h"
#include "scriptedauthenticator.h"

#include "davsdeletejob.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const int count = 1000;
// The server, the job's authenticator and curl's config file all get this one string. The config
// file puts it between double quotes unescaped, so it must hold no quote or backslash.
const QString password = QStringLiteral("bench-Secret-1");

// Pads the number to four digits, so 7 gives "file 0007.txt". The space has to be percent-encoded
// in a URL.
QString fileName(int i)
{
    return QStringLiteral("file %1.txt").arg(i, 4, 10, QLatin1Char('0'));
}

// Fills the folder again before each of the three runs, since each one deletes what it finds.
// Removing a file takes write permission on its folder, hence mode 0777 for whichever user the
// server runs as; chmod, unlike mkpath, is not narrowed by the umask.
bool makeFiles(const QString& folder)
{
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    for (int i = 0; i < count; ++i) {
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + fileName(i));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || ::write(fd, "data\n", 5) != 5)
            return false;
        ::close(fd);
    }
    return true;
}

// Reads the folder on disk, so the result does not depend on what the job or curl reports.
int remaining(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files).size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Declared before the server, so it is destroyed after it and the folder outlasts the server
    // that uses it.
    QTemporaryDir root;
    DavServer server(root.path());
    if (!startBenchDavServer(server, root.path(), password))
        return 1;
    const QString work = server.davFolder() + QStringLiteral("/work");

    // Raw limit: what the server must do at least.
    makeFiles(work);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        ::unlink(QFile::encodeName(work + QLatin1Char('/') + fileName(i)).constData());
    const double bare = timer.nsecsElapsed() / 1e6;

    // The job.
    makeFiles(work);
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers = {ScriptedAuthenticator::password(password)};
    auto* job = new DavsDeleteJob(authenticator, nullptr);
    // Has to name on the server the same folder that work names on disk: the entries are built
    // from local paths, and the files left are counted there.
    QUrl url(server.url(QStringLiteral("bob"), QStringLiteral("/dav/work")));
    job->setDestination(VFS::ptr()->entry(work), url);
    // Built before the clock restarts, so that making 1,000 entries is not charged to the job.
    EntryList entries;
    for (int i = 0; i < count; ++i)
        entries.append(VFS::ptr()->entry(work + QLatin1Char('/') + fileName(i)));
    job->setEntries(entries);
    int errors = 0;
    // The reply is queued, so it reaches the job from the event loop after this handler has
    // returned, not from inside its own signal.
    QObject::connect(job, &FOpsJob::error, job, [job, &errors] {
        ++errors;
        QMetaObject::invokeMethod(job, "reply", Qt::QueuedConnection, Q_ARG(QVariant, 3));
    });
    QEventLoop loop;
    QObject::connect(job, &FOpsJob::finished, &loop, &QEventLoop::quit);
    // Only finished leaves the loop, so a fatal error cancels the job and does not quit the loop
    // itself. Files left over then show in the count and the exit status.
    QObject::connect(job, &FOpsJob::fatal2, job, [job](const QString& text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        job->cancel();
    });
    timer.restart();
    job->start();
    loop.exec();
    const double jobMs = timer.nsecsElapsed() / 1e6;
    // Counted before makeFiles fills the folder again for curl.
    const int jobLeft = remaining(work);
    delete job;

    // curl, one process per file, the login from a config file.
    makeFiles(work);
    const QString config = root.path() + QStringLiteral("/curl.conf");
    {
        // The inner block closes the file, which flushes it, before the first curl reads it.
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write("user = \"bob:" + password.toUtf8() + "\"\n");
    }
    const QString ca = root.path() + QStringLiteral("/certs/marlin-test-ca.pem");
    QUrl https = url;
    https.setScheme(QStringLiteral("https"));
    // The login comes from the config file, so the URL on the command line carries none.
    https.setUserInfo(QString());
    timer.restart();
    for (int i = 0; i < count; ++i) {
        QUrl item = https;
        item.setPath(https.path() + QLatin1Char('/') + fileName(i));
        // Waits for each curl to end, so the deletions run one at a time and each pays for a
        // process start, a connection and a TLS handshake. FullyEncoded turns "file 0007.txt" into
        // "file%200007.txt".
        QProcess::execute(QStringLiteral("curl"),
                          {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                           QStringLiteral("-K"), config, QStringLiteral("--cacert"), ca,
                           QStringLiteral("-X"), QStringLiteral("DELETE"), item.toString(QUrl::FullyEncoded)});
    }
    const double curlMs = timer.nsecsElapsed() / 1e6;
    const int curlLeft = remaining(work);
    server.stop();

    std::printf("%-28s %10s %12s %10s\n", "deleting 1,000 files", "ms", "ms per file", "left");
    std::printf("%-28s %10.1f %12.3f %10d\n", "bare unlink (raw limit)", bare, bare / count, 0);
    std::printf("%-28s %10.1f %12.3f %10d\n", "DavsDeleteJob", jobMs, jobMs / count, jobLeft);
    std::printf("%-28s %10.1f %12.3f %10d\n", "curl -X DELETE per file", curlMs, curlMs / count, curlLeft);
    std::printf("job errors: %d\n", errors);
    // Above 1.0 the job is the faster one: 20,000 ms for curl against 4,000 ms for the job prints
    // 5.00.
    std::printf("curl / job: %.2f (target >= 1.0), job / bare: %.1f\n", curlMs / jobMs, jobMs / bare);
    // Depends only on the files left, not on the times or the number of job errors.
    return jobLeft == 0 && curlLeft == 0 ? 0 : 1;
}
