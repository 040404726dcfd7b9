// The WebDAV delete and make-folder jobs against Apache over TLS in the
// test's own mount namespace. The job's "mount" is the server's own folder,
// so that its local checks see what the server did.

#include "davserver.h"
#include "fakevfsservice.h"
#include "scriptedhttpsserver.h"
#include "scriptedauthenticator.h"

#include "davsdeletejob.h"
#include "davsjobrun.h"
#include "davsmkdirjob.h"
#include "iterationresult.h"
#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;
using namespace MarlinTest;

// Qt Test keeps data columns in a QVariant, so the type has to be declared here, at global scope,
// before scriptedDelete_data() makes a column of it and QFETCH reads it back.
Q_DECLARE_METATYPE(ScriptedHttpsServer::Answer)

namespace {

// initTestCase() gives this password to the server's user and loggedIn() hands the same one to the
// jobs. The long, unusual text lets passwordsNowhere() search the log without chance matches.
const QString bobPassword = QStringLiteral("bob-Secret-17");
const QString badPassword = QStringLiteral("wrong-Secret-99");
// The VFS service's stand-in, which records the change broadcasts.
FakeVfsService* vfsService = nullptr;
// A free function that can be handed to runToEnd(). It reads the file-level pointer, so it may run
// only between the end of initTestCase() and cleanupTestCase(), which sets the pointer back to
// null.
int notifications()
{
    return vfsService->callCount(FakeVfsService::rootObject(), QStringLiteral("notifyWatchers"));
}

// The answers are the replies to the job's questions, in order. With an empty list a job whose
// check fails still ends, and counts as cancelled, as destinationCheck() expects.
RunResult run(DavsFOpsJob* job, const QList<int>& answers)
{
    return runToEnd(job, answers, notifications);
}

} // namespace

// One Apache server, one fake VFS service and one folder tree serve the whole class, and init()
// resets the folder before each run. Qt Test runs the slots in the order declared here: those up
// to names() talk to Apache, passwordsNowhere() then searches the log they left, and the later
// ones use a ScriptedHttpsServer or a closed port, where answers can be wrong, late or absent.
// Apache's log is never cleared here, so a log check has to cope with lines of earlier tests.
class TestDavsJobs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void destinationCheck_data();
    void destinationCheck();
    void wrongPasswordRetried();
    void loginCancelled();
    void deleteItems();
    void deleteFolder();
    void deleteEmptyList();
    void deleteGoneEntry();
    void deleteForeignEntry();
    void skipAllSilent();
    void cancelAtQuestion();
    void answeredWhileSuspended();
    void makeFolder();
    void makeExistingFolder();
    void names_data();
    void names();

    // Has to stay behind the Apache tests, whose requests are what it searches.
    void passwordsNowhere();
    void scriptedCheck_data();
    void scriptedCheck();
    void exactRequest_data();
    void exactRequest();
    void tlsRefused_data();
    void tlsRefused();
    void connectionRefused();
    void redirectNotFollowed();
    void scriptedDelete_data();
    void scriptedDelete();
    void createdButNotThere();
    void suspendDuringDelete();
    void suspendDuringCheck();
    void cancelRunningRequest_data();
    void cancelRunningRequest();

private:
    QUrl workUrl(const QString& scheme = QStringLiteral("webdavs"), const QString& path = QStringLiteral("/dav/work")) const;
    // Returns the matching log lines, each closed by a newline, so that count('\n') on the result
    // gives the number of matching requests.
    QByteArray loggedWith(const QByteArray& part) const
    {
        QByteArray lines;
        for (const QByteArray& line : m_server->accessLog()) {
            if (line.contains(part))
                lines += line + '\n';
        }
        return lines;
    }
    // The local side of the URL path /dav/work: what Apache does there shows up in this folder.
    QString work() const { return m_server->davFolder() + QStringLiteral("/work"); }
    // The path as raw bytes, for names that are not valid text in the file system's encoding.
    // Without a name it is the folder itself.
    QByteArray workBytes(const QByteArray& name = QByteArray()) const
    {
        return QFile::encodeName(work()) + (name.isEmpty() ? QByteArray() : "/" + name);
    }
    Entry entry(const QString& path) const { return VFS::ptr()->entry(path); }
    // Decodes with QFile::decodeName(), the counterpart of the encodeName() in workBytes().
    Entry entry(const QByteArray& path) const { return entry(QFile::decodeName(path)); }
    void serve();
    // Holds one prepared password only. A test whose job may ask twice, such as
    // wrongPasswordRetried() or suspendDuringCheck(), builds its own list of two.
    QSharedPointer<ScriptedAuthenticator> loggedIn() const
    {
        auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
        authenticator->answers = {ScriptedAuthenticator::password(bobPassword)};
        return authenticator;
    }

    // A responder with the certificate base made in initTestCase.
    bool respond(ScriptedHttpsServer& responder, const QString& certificate = QStringLiteral("good")) const
    {
        // The name picks one of the pairs issued in initTestCase(): good, othername or selfsigned.
        // The certificate is set before listening starts, and a failure there skips listening
        // altogether.
        return responder.setCertificate(m_root + "/" + certificate + ".pem", m_root + "/" + certificate + ".key")
            && responder.listenLocal();
    }
    // Points the job at the responder while its local folder stays work(). The responder never
    // touches that folder, so a scripted 204 leaves the local file where it was, and a scripted
    // 201 creates nothing. Call respond() first, so that the responder has a port for the URL.
    RunResult runScripted(ScriptedHttpsServer& responder, DavsFOpsJob* job, const QList<int>& answers,
                          const QString& path = QStringLiteral("/dav/work"))
    {
        // The destination may follow setEntries() or setNewFolder(): the scripted tests set the
        // items first, the Apache tests set the destination first.
        job->setDestination(entry(work()), responder.url(path, QStringLiteral("webdavs")));
        return run(job, answers);
    }

    // Holds the server's files and the .pem and .key pairs that respond() loads.
    QString m_root;
    QScopedPointer<DavServer> m_server;
    // Owns the service; the file-level vfsService only points at it.
    std::unique_ptr<FakeVfsService> m_vfsService;
};

namespace {

// The smallest answer that passes the destination check. The marker has to be written as a bare
// <D:collection/>: scriptedCheck_data() has a row where an attribute inside that tag makes the
// check fail. The namespace is therefore declared on the outer element.
const QByteArray collection207 = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response>"
                                 "<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype>"
                                 "</D:prop></D:propstat></D:response></D:multistatus>";

} // namespace

// The URL names the user but carries no password, which has to come from the authenticator. The
// user name stays in toDisplayString(), so the messages the tests compare contain bob@.
QUrl TestDavsJobs::workUrl(const QString& scheme, const QString& path) const
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server->port());
    url.setUserName(QStringLiteral("bob"));
    url.setPath(path);
    return url;
}

// A failed check here stops the whole run, as Qt Test runs no test function after a failed
// initTestCase().
void TestDavsJobs::initTestCase()
{
    // MARLIN_TEST_ROOT has to be set by whoever starts the test. Without it the root would become
    // /dav at the top of the file system.
    m_root = qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/dav");
    m_server.reset(new DavServer(m_root));
    QVERIFY(m_server->setUp());
    QVERIFY(m_server->addUser(QStringLiteral("bob"), bobPassword));
    QVERIFY(m_server->start());
    QVERIFY(m_server->issueCertificate(QStringLiteral("good"), QStringLiteral("IP:127.0.0.1"), true));
    // The two bad certificates are wrong in one point each: this one has the same last argument as
    // the good one but names another host, while the self-signed one names the right address.
    QVERIFY(m_server->issueCertificate(QStringLiteral("othername"), QStringLiteral("DNS:other.example"), true));
    QVERIFY(m_server->issueCertificate(QStringLiteral("selfsigned"), QStringLiteral("IP:127.0.0.1"), false));
    m_vfsService.reset(new FakeVfsService);
    // The reply is prepared before the service starts, and VFS::ptr() is first used in this file
    // only once the service is running.
    m_vfsService->setReply(FakeVfsService::rootObject(), QStringLiteral("notifyWatchers"), {});
    QVERIFY(m_vfsService->start());
    vfsService = m_vfsService.get();
    QVERIFY(VFS::ptr());
}

void TestDavsJobs::cleanupTestCase()
{
    if (m_server)
        m_server->stop();
    // Cleared before the service is destroyed, so the pointer never refers to a dead object.
    vfsService = nullptr;
    m_vfsService.reset();
    QCoreApplication::processEvents();
    // processEvents() alone does not carry out deleteLater() calls when no event loop is running,
    // so the deferred deletions are sent explicitly while the application object still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs before each test function and again before each data row, so a test may delete or add what
// it likes: the next one starts with a work folder that holds file.txt alone.
void TestDavsJobs::init()
{
    // The result is ignored on purpose of the first run, when the folder need not exist yet. A
    // folder that cannot be emptied would show up in later checks.
    QDir(work()).removeRecursively();
    QVERIFY(QDir().mkpath(work()));
    QVERIFY(makeFile(workBytes("file.txt")));
    serve();
}

// Applies giveToServer to the work folder and what is in it at that moment, so a test that adds
// files afterwards has to call it again. FTW_PHYS keeps the walk from following symbolic links out
// of the tree. QCOMPARE returns from this helper only: the failure is recorded, but the calling
// test goes on.
void TestDavsJobs::serve()
{
    QCOMPARE(::nftw(workBytes().constData(), giveToServer, 16, FTW_PHYS), 0);
}

void TestDavsJobs::destinationCheck_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("passes");
    QTest::newRow("collection") << "webdavs" << "/dav/work" << true;
    QTest::newRow("trailing slash") << "webdavs" << "/dav/work/" << true;
    QTest::newRow("davs") << "davs" << "/dav/work" << true;
    // A file exists on the server, yet it is no collection, so it has to be refused just like the
    // missing path below.
    QTest::newRow("a file") << "webdavs" << "/dav/work/file.txt" << false;
    QTest::newRow("missing") << "webdavs" << "/dav/none" << false;
}

// The entry list is empty, so the job consists of the destination check alone and the result shows
// nothing but its outcome.
void TestDavsJobs::destinationCheck()
{
    QFETCH(QString, scheme);
    QFETCH(QString, path);
    QFETCH(bool, passes);
    auto authenticator = loggedIn();
    DavsDeleteJob job(authenticator, nullptr);
    job.setDestination(entry(work()), workUrl(scheme, path));
    job.setEntries(EntryList());
    const RunResult result = run(&job, {});
    QCOMPARE(result.finished, 1);
    QCOMPARE(result.state, 0);
    QVERIFY(result.entries.isEmpty());
    QCOMPARE(authenticator->resources,
             QStringList{scheme + QStringLiteral("||127.0.0.1|")});
    if (passes) {
        QVERIFY(result.fatals.isEmpty());
        // A login is approved only after the server has accepted it and the destination has
        // passed. The failing rows expect no approval.
        QCOMPARE(authenticator->approvals, 1);
        QCOMPARE(result.cancelled, 0);
    } else {
        QUrl shown = workUrl(scheme, path);
        QCOMPARE(result.fatals,
                 QStringList{QStringLiteral("Failed to connect with\n %1\nRetry?")
                                 .arg(shown.toDisplayString(QUrl::StripTrailingSlash))});
        QCOMPARE(authenticator->approvals, 0);
        // No answer was supplied for the question, so the job ends as cancelled.
        QCOMPARE(result.cancelled, 1);
    }
    for (const QString& text : result.fatals + result.labels)
        QVERIFY(!text.contains(bobPassword));
}

// The path through a refused login: the first password brings a 401 and the question, Yes starts
// the check again, the second password passes, and only then is the file deleted.
void TestDavsJobs::wrongPasswordRetried()
{
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers = {ScriptedAuthenticator::password(badPassword),
                              ScriptedAuthenticator::password(bobPassword)};
    DavsDeleteJob job(authenticator, nullptr);
    job.setDestination(entry(work()), workUrl());
    job.setEntries(list({entry(work() + QStringLiteral("/file.txt"))}));
    const RunResult result = run(&job, {IterationResult::ReplyYes});
    QCOMPARE(result.fatals, QStringList{QStringLiteral("%1\nAccess dennied.\nRetry?")
                                            .arg(workUrl().toDisplayString())});
    // The refused password is forgotten before the question comes again.
    QCOMPARE(authenticator->clearedPasswords, QStringList{QStringLiteral("bob")});
    // One question per attempt. The second one has to tell the user that access was denied, so its
    // title and text are compared too.
    QCOMPARE(authenticator->questions.size(), 2);
    QCOMPARE(authenticator->questions.at(1).title, QStringLiteral("Access denied"));
    QCOMPARE(authenticator->questions.at(1).text, QStringLiteral("Enter host password for user: bob"));
    QCOMPARE(authenticator->approvals, 1);
    QVERIFY(!exists(workBytes("file.txt")));
    QCOMPARE(result.cancelled, 0);
}

// Cancelling the login dialog is the user's own choice, so the job ends as cancelled without an
// error message, and nothing is deleted.
void TestDavsJobs::loginCancelled()
{
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers = {ScriptedAuthenticator::cancel()};
    DavsDeleteJob job(authenticator, nullptr);
    job.setDestination(entry(work()), workUrl());
    job.setEntries(list({entry(work() + QStringLiteral("/file.txt"))}));
    const RunResult result = run(&job, {});
    QCOMPARE(result.cancelled, 1);
    QVERIFY(result.fatals.isEmpty());
    QCOMPARE(result.state, 0);
    QVERIFY(exists(workBytes("file.txt")));
}

void TestDavsJobs::deleteItems()
{
    QVERIFY(makeFile(workBytes("b.txt"), QByteArray(1000, 'b')));
    QVERIFY(makeFile(workBytes("kept.txt")));
    // b.txt and kept.txt were made after init() had called serve(), so they have to be handed over
    // separately.
    serve();
    DavsDeleteJob job(loggedIn(), nullptr);
    QCOMPARE(job.title(), QStringLiteral("Removing"));
    job.setDestination(entry(work()), workUrl());
    job.setEntries(list({entry(work() + QStringLiteral("/file.txt")), entry(work() + QStringLiteral("/b.txt"))}));
    const RunResult result = run(&job, {});
    QVERIFY(result.errors.isEmpty());
    QVERIFY(!exists(workBytes("file.txt")));
    QVERIFY(!exists(workBytes("b.txt")));
    QVERIFY(exists(workBytes("kept.txt")));
    // Apache writes its line after the answer.
    QTRY_VERIFY(m_server->accessLog().contains("DELETE /dav/work/b.txt HTTP/1.1|204|yes|-|-|-|-"));
    QVERIFY(m_server->accessLog().contains("DELETE /dav/work/file.txt HTTP/1.1|204|yes|-|-|-|-"));
    // The last field is the length of the request body: 114 bytes for the PROPFIND, the same size
    // that exactRequest() checks, and a dash for a DELETE.
    QVERIFY(m_server->accessLog().contains("PROPFIND /dav/work HTTP/1.1|207|yes|-|-|-|114"));
    // Progress is counted in bytes: 1000 for b.txt and 5 for file.txt as makeFile() writes it by
    // default. Value has to reach total at the end.
    QCOMPARE(result.total, qulonglong(1005));
    QCOMPARE(result.value, qulonglong(1005));
    QVERIFY(result.labels.contains(
        QStringLiteral("Path: \"%1/b.txt\"").arg(workUrl().toDisplayString())));
    QCOMPARE(result.state, 0);
}

// A folder is deleted by a single request on its own URL, with a trailing slash, and the server
// removes the contents.
void TestDavsJobs::deleteFolder()
{
    QVERIFY(QDir().mkpath(work() + QStringLiteral("/folder/inner")));
    QVERIFY(makeFile(workBytes("folder/inner/deep.txt")));
    serve();
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setDestination(entry(work()), workUrl());
    job.setEntries(list({entry(work() + QStringLiteral("/folder"))}));
    const RunResult result = run(&job, {});
    QVERIFY(result.errors.isEmpty());
    QVERIFY(!exists(workBytes("folder")));
    // One request for the folder, none for what it held.
    QTRY_VERIFY(m_server->accessLog().contains("DELETE /dav/work/folder/ HTTP/1.1|204|yes|-|-|-|-"));
    // Searches the log of the whole run so far, so no earlier Apache test may use a name
    // containing "inner".
    for (const QByteArray& line : m_server->accessLog())
        QVERIFY(!line.contains("inner"));
    QVERIFY(exists(workBytes("file.txt")));
    QVERIFY(result.labels.contains(
        QStringLiteral("Path: \"%1/folder/\"").arg(workUrl().toDisplayString())));
}

void TestDavsJobs::deleteEmptyList()
{
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setDestination(entry(work()), workUrl());
    // Earlier tests have left DELETE lines in the log, so the test compares the count before and
    // after instead of asking for none.
    const int deletesBefore = loggedWith("DELETE ").count('\n');
    const RunResult result = run(&job, {});
    QVERIFY(result.errors.isEmpty());
    QCOMPARE(result.total, qulonglong(0));
    QVERIFY(exists(workBytes("file.txt")));
    // The blank after the path keeps out requests for longer paths, such as /dav/work/file.txt.
    QTRY_VERIFY(loggedWith("PROPFIND /dav/work ").size() > 0);
    QCOMPARE(loggedWith("DELETE ").count('\n'), deletesBefore);
    QCOMPARE(result.state, 0);
}

// An entry that has vanished by the time the job runs counts as done and raises no question.
// Compare the 404 row of scriptedDelete(), where the file is still there locally and the same job
// has to report an error.
void TestDavsJobs::deleteGoneEntry()
{
    QVERIFY(makeFile(workBytes("gone.txt")));
    serve();
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setDestination(entry(work()), workUrl());
    const Entry gone = entry(work() + QStringLiteral("/gone.txt"));
    job.setEntries(list({gone, entry(work() + QStringLiteral("/file.txt"))}));
    // The file is removed only after its entry has been made and given to the job, so the job
    // holds an entry for something that no longer exists.
    QVERIFY(QFile::remove(gone.localPath()));
    const RunResult result = run(&job, {});
    QVERIFY(result.errors.isEmpty());
    QVERIFY(!exists(workBytes("file.txt")));
}

// Request URLs are built from the destination and the entry's name, so an entry from another
// folder would hit the file of the same name on the server. The job has to report an error, and
// both files have to survive.
void TestDavsJobs::deleteForeignEntry()
{
    // The same name in another folder: the destination's item must stay.
    QTemporaryDir other;
    QVERIFY(makeFile(QFile::encodeName(other.path()) + "/file.txt"));
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setDestination(entry(work()), workUrl());
    job.setEntries(list({entry(other.path() + QStringLiteral("/file.txt"))}));
    const RunResult result = run(&job, {IterationResult::ReplySkip});
    QCOMPARE(result.errors, QStringList{QStringLiteral("Can't remove \"%1/file.txt\"")
                                            .arg(workUrl().toDisplayString())});
    QVERIFY(exists(workBytes("file.txt")));
    QVERIFY(exists(QFile::encodeName(other.path()) + "/file.txt"));
    QCOMPARE(result.cancelled, 0);
}

// Skip All answers the first error, for x, and also silences the one for y. z lies in the
// destination and is still deleted.
void TestDavsJobs::skipAllSilent()
{
    QTemporaryDir other;
    QVERIFY(makeFile(QFile::encodeName(other.path()) + "/x", QByteArray(10, 'x')));
    QVERIFY(makeFile(QFile::encodeName(other.path()) + "/y", QByteArray(20, 'y')));
    QVERIFY(makeFile(workBytes("z"), QByteArray(30, 'z')));
    serve();
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setDestination(entry(work()), workUrl());
    job.setEntries(list({entry(other.path() + QStringLiteral("/x")), entry(other.path() + QStringLiteral("/y")),
                    entry(work() + QStringLiteral("/z"))}));
    const RunResult result = run(&job, {IterationResult::ReplySkipAll});
    QCOMPARE(result.errors.size(), 1);
    // 10 + 20 + 30 bytes. The skipped items count towards the progress as well, otherwise value
    // would stop at 30.
    QCOMPARE(result.total, qulonglong(60));
    QCOMPARE(result.value, qulonglong(60));
    QVERIFY(!exists(workBytes("z")));
}

void TestDavsJobs::cancelAtQuestion()
{
    QTemporaryDir other;
    QVERIFY(makeFile(QFile::encodeName(other.path()) + "/x"));
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setDestination(entry(work()), workUrl());
    // The failing entry comes first, so that file.txt is still waiting when the user cancels and
    // has to stay untouched.
    job.setEntries(list({entry(other.path() + QStringLiteral("/x")), entry(work() + QStringLiteral("/file.txt"))}));
    const RunResult result = run(&job, {cancelAnswer});
    QCOMPARE(result.errors.size(), 1);
    QCOMPARE(result.cancelled, 1);
    QCOMPARE(result.finished, 1);
    QCOMPARE(result.state, 0);
    QVERIFY(result.entries.isEmpty());
    QVERIFY(exists(workBytes("file.txt")));
}

// A reply that arrives while the job is suspended must not be lost: after release() the job goes
// on with file.txt and does not ask a second time.
void TestDavsJobs::answeredWhileSuspended()
{
    QTemporaryDir other;
    QVERIFY(makeFile(QFile::encodeName(other.path()) + "/x"));
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setDestination(entry(work()), workUrl());
    job.setEntries(list({entry(other.path() + QStringLiteral("/x")), entry(work() + QStringLiteral("/file.txt"))}));
    // The user suspends while the error is shown, answers Skip, then continues.
    connect(&job, &FOpsJob::error, &job, [&job] {
        // The zero timer lets the error signal return first, so the job is already waiting for its
        // answer when it is suspended.
        QTimer::singleShot(0, &job, [&job] {
            job.suspend();
            job.reply(IterationResult::ReplySkip);
            job.release();
        });
    });
    // The runner's own Skip comes after it and finds nothing to answer.
    const RunResult result = run(&job, {IterationResult::ReplySkip});
    QCOMPARE(result.errors.size(), 1);
    QCOMPARE(result.cancelled, 0);
    QVERIFY(!exists(workBytes("file.txt")));
}

void TestDavsJobs::makeFolder()
{
    DavsMkDirJob job(loggedIn(), nullptr);
    job.setDestination(entry(work()), workUrl());
    job.setNewFolder(entry(work() + QStringLiteral("/New folder")));
    QCOMPARE(job.title(), QStringLiteral("Creating folder \"New folder\""));
    const RunResult result = run(&job, {});
    QVERIFY(result.fatals.isEmpty());
    QVERIFY(QFileInfo(work() + QStringLiteral("/New folder")).isDir());
    // The complete list is compared, so making a folder may show this one label and no other.
    QCOMPARE(result.labels, QStringList{QStringLiteral("Waiting answer from %1").arg(workUrl().toDisplayString())});
    QCOMPARE(result.state, 0);
}

// The server refuses MKCOL on an existing folder with 405. The answer Yes ends the job here and
// does not try again, since a second attempt would add a second message.
void TestDavsJobs::makeExistingFolder()
{
    QVERIFY(QDir().mkpath(work() + QStringLiteral("/old")));
    QVERIFY(makeFile(workBytes("old/keep")));
    serve();
    DavsMkDirJob job(loggedIn(), nullptr);
    job.setDestination(entry(work()), workUrl());
    job.setNewFolder(entry(work() + QStringLiteral("/old")));
    const RunResult result = run(&job, {IterationResult::ReplyYes});
    QCOMPARE(result.fatals, QStringList{QStringLiteral("Error of create \"%1/old/\"").arg(workUrl().toDisplayString())});
    // The file inside shows that the old folder was not replaced.
    QVERIFY(exists(workBytes("old/keep")));
    QTRY_VERIFY(m_server->accessLog().contains("MKCOL /dav/work/old/ HTTP/1.1|405|yes|-|-|-|0"));
    QCOMPARE(result.cancelled, 0);
}

// Each neighbour is a different name that a mistake in encoding, decoding or cutting could reach.
// For "x#y", a URL cut at the hash would address "x"; for "a+b", reading plus as a blank would
// address "a b". The neighbour has to survive names().
void TestDavsJobs::names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("neighbour");
    QTest::newRow("blank") << QByteArray("a b") << QByteArray("a%20b");
    QTest::newRow("percent") << QByteArray("100%") << QByteArray("100%25");
    QTest::newRow("hash") << QByteArray("x#y") << QByteArray("x");
    QTest::newRow("question mark") << QByteArray("what?") << QByteArray("what");
    QTest::newRow("plus") << QByteArray("a+b") << QByteArray("a b");
    QTest::newRow("newline") << QByteArray("line\nbreak") << QByteArray("line");
    QTest::newRow("leading dash") << QByteArray("-rf") << QByteArray("rf");
    // The literal is split before the e, because a hexadecimal escape takes in all the hex digits
    // that follow and would swallow it.
    QTest::newRow("utf-8") << QByteArray("Gr\xc3\xbc\xc3\x9f" "e") << QByteArray("Gr");
    QTest::newRow("not utf-8") << QByteArray("bad\xff\xfe") << QByteArray("bad");
    // 255 bytes is the limit for a name on Linux, so names() cannot append ".file" here: it
    // replaces the first byte by F and keeps the length. The suffix adds 5 bytes, so a name of up
    // to 249 bytes gives at most 254.
    QTest::newRow("255 bytes") << QByteArray(255, 'n') << QByteArray(254, 'n');
}

// Makes a folder and then deletes it together with a file of a similar name, checking the disk by
// raw bytes and the server's log by encoded path.
void TestDavsJobs::names()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, neighbour);
    // A file beside the folder, of the same kind of name and within NAME_MAX.
    const QByteArray fileName = name.size() < 250 ? QByteArray(name + ".file") : QByteArray("F" + name.mid(1));
    QVERIFY(makeFile(workBytes(neighbour)));
    QVERIFY(makeFile(workBytes(fileName)));
    serve();
    const QString folderPath = QFile::decodeName(workBytes(name));
    const Entry folder = entry(folderPath);
    // The name has to come through decoding and the entry byte for byte, including the row that is
    // not UTF-8. Otherwise the checks below would look at another file than the job does.
    QCOMPARE(QFile::encodeName(folder.localPath()), workBytes(name));
    {
        DavsMkDirJob job(loggedIn(), nullptr);
        job.setDestination(entry(work()), workUrl());
        job.setNewFolder(folder);
        const RunResult result = run(&job, {});
        QVERIFY2(result.fatals.isEmpty(), qPrintable(result.fatals.join(QLatin1Char('|'))));
        struct stat st;
        // lstat() comes first because st is filled only when it succeeds. It takes the raw bytes
        // and does not follow a link, so only a real folder of exactly this name passes.
        QVERIFY(::lstat(workBytes(name).constData(), &st) == 0 && S_ISDIR(st.st_mode));
    }
    {
        DavsDeleteJob job(loggedIn(), nullptr);
        job.setDestination(entry(work()), workUrl());
        // Both entries are fetched again now that the folder exists. It is deleted with the
        // trailing slash that the log check below expects.
        job.setEntries(list({entry(QFile::decodeName(workBytes(name))), entry(QFile::decodeName(workBytes(fileName)))}));
        const RunResult result = run(&job, {});
        QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join(QLatin1Char('|'))));
    }
    QVERIFY(!exists(workBytes(name)));
    QVERIFY(!exists(workBytes(fileName)));
    // Worked on the raw bytes, so "100%" is expected as 100%25 and "x#y" as x%23y in the request
    // line, and bytes that are not UTF-8 as %FF%FE.
    const QByteArray encoded = "/dav/work/" + name.toPercentEncoding();
    QTRY_VERIFY(m_server->accessLog().contains("DELETE " + encoded + "/ HTTP/1.1|204|yes|-|-|-|-"));
    // An empty body, said so.
    QVERIFY2(m_server->accessLog().contains("MKCOL " + encoded + "/ HTTP/1.1|201|yes|-|-|-|0"),
             loggedWith("MKCOL").constData());
    QVERIFY(exists(workBytes(neighbour)));
    QVERIFY(exists(workBytes("file.txt")));
}

void TestDavsJobs::passwordsNowhere()
{
    const QList<QByteArray> log = m_server->accessLog();
    // An empty log would let the loop below pass without having checked anything.
    QVERIFY(!log.isEmpty());
    for (const QByteArray& line : log) {
        for (const QString& password : {bobPassword, badPassword}) {
            QVERIFY(!line.contains(password.toUtf8()));
            // Basic authentication sends the login as the Base64 form of user:password, so the
            // plain text search alone would miss a logged header.
            QVERIFY(!line.contains(QByteArray("bob:" + password.toUtf8()).toBase64()));
        }
    }
}

// An empty message means that the check has to pass. In the others %1 stands for the URL, which is
// known only once the responder has a port.
void TestDavsJobs::scriptedCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    const QString failed = QStringLiteral("Failed to connect with\n %1\nRetry?");
    QTest::newRow("207 D:collection") << 207 << collection207 << QString();
    QTest::newRow("200 d:collection") << 200 << QByteArray("<d:resourcetype><d:collection/></d:resourcetype>") << QString();
    // This is valid XML for a collection, but the check looks for the bare tag and refuses it.
    QTest::newRow("collection with attributes")
        << 207 << QByteArray("<D:resourcetype><D:collection xmlns:D=\"DAV:\"/></D:resourcetype>") << failed;
    QTest::newRow("207 without marker") << 207 << QByteArray("<D:resourcetype/>") << failed;
    QTest::newRow("401") << 401 << QByteArray() << QStringLiteral("%1\nAccess dennied.\nRetry?");
    // From here on the body does contain the marker, so these rows show that the status alone is
    // enough to refuse the destination.
    QTest::newRow("403") << 403 << collection207 << failed;
    QTest::newRow("404") << 404 << collection207 << failed;
    QTest::newRow("500") << 500 << collection207 << failed;
}

void TestDavsJobs::scriptedCheck()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    responder.answers = {ScriptedHttpsServer::reply(status, body)};
    auto authenticator = loggedIn();
    DavsDeleteJob job(authenticator, nullptr);
    // No answers are given, so a failing row leaves its question unanswered and the job makes no
    // second attempt.
    const RunResult result = runScripted(responder, &job, {});
    const QString shown = responder.url(QStringLiteral("/dav/work"), QStringLiteral("webdavs")).toDisplayString();
    if (message.isEmpty()) {
        QVERIFY(result.fatals.isEmpty());
        QCOMPARE(authenticator->approvals, 1);
    } else {
        QCOMPARE(result.fatals, QStringList{message.arg(shown)});
        QCOMPARE(authenticator->approvals, 0);
    }
    // A refused login is not tried again behind the user's back.
    QCOMPARE(responder.requests.size(), 1);
    QCOMPARE(result.finished, 1);
}

void TestDavsJobs::exactRequest_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("scheme");
    // Without a user name in the URL no Authorization header may be sent, even though the
    // authenticator gives an answer.
    QTest::newRow("no login") << QString() << QString() << "/dav/work" << "webdavs";
    QTest::newRow("bob, trailing slash") << "bob" << bobPassword << "/dav/work/" << "webdavs";
    QTest::newRow("davs") << "bob" << bobPassword << "/dav/work" << "davs";
}

// Checks what goes over the wire, which Apache's log shows only in part. The responder keeps the
// raw request, with its headers and body.
void TestDavsJobs::exactRequest()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, path);
    QFETCH(QString, scheme);
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    responder.answers = {ScriptedHttpsServer::reply(207, collection207)};
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    authenticator->answers = {ScriptedAuthenticator::password(password)};
    DavsDeleteJob job(authenticator, nullptr);
    QUrl url = responder.url(path, scheme);
    url.setUserName(user);
    job.setDestination(entry(work()), url);
    const RunResult result = run(&job, {});
    QVERIFY(result.fatals.isEmpty());
    QCOMPARE(responder.requests.size(), 1);
    const ScriptedHttpsServer::Request& request = responder.requests.first();
    QCOMPARE(request.method, QByteArray("PROPFIND"));
    // Also holds for the row whose URL ends in a slash: the slash is cut off before the request is
    // sent.
    QCOMPARE(request.path, QByteArray("/dav/work"));
    // Compared in full, so a change to the job's user agent text has to be made here as well.
    QCOMPARE(request.header("User-Agent"), QByteArray("Mozilla/5.0 (X11) marlin/1.7.181b1"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/xml; charset=\"utf-8\""));
    QCOMPARE(request.header("Depth"), QByteArray("0"));
    QCOMPARE(request.body.size(), 114);
    QVERIFY(request.body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<propfind xmlns=\"DAV:\">"));
    if (user.isEmpty()) {
        QVERIFY(!request.hasHeader("Authorization"));
    } else {
        QCOMPARE(request.header("Authorization"),
                 "Basic " + (user + QLatin1Char(':') + password).toLocal8Bit().toBase64());
        // The login is in the header only, never in the request line.
        QVERIFY(!request.raw.contains(user.toUtf8() + '@'));
    }
}

void TestDavsJobs::tlsRefused_data()
{
    QTest::addColumn<QString>("certificate");
    QTest::newRow("another name") << "othername";
    QTest::newRow("self-signed") << "selfsigned";
}

// The check of the certificate comes before any HTTP, so the responder must not have seen a
// request, and the login has not left the job.
void TestDavsJobs::tlsRefused()
{
    QFETCH(QString, certificate);
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder, certificate));
    // A good answer lies ready, so a job that accepted the certificate would pass the check and
    // the test would fail for lack of a message.
    responder.answers = {ScriptedHttpsServer::reply(207, collection207)};
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setEntries(list({entry(work() + QStringLiteral("/file.txt"))}));
    // Any answer ends the job.
    const RunResult result = runScripted(responder, &job, {IterationResult::ReplyYes});
    QCOMPARE(result.fatals.size(), 1);
    // Only the beginning is compared, as the rest of the text depends on the TLS library.
    QVERIFY2(result.fatals.first().startsWith(QStringLiteral("Connection failed, ssl error:\n")),
             qPrintable(result.fatals.first()));
    QVERIFY(responder.requests.isEmpty());
    QCOMPARE(result.cancelled, 0);
    QCOMPARE(result.finished, 1);
}

void TestDavsJobs::connectionRefused()
{
    quint16 port = 0;
    {
        // The responder only serves to find a port: it stops listening at the end of this block,
        // and the job then connects to a port where nobody answers.
        ScriptedHttpsServer closed;
        QVERIFY(respond(closed));
        port = closed.serverPort();
    }
    QUrl url(QStringLiteral("webdavs://127.0.0.1/dav/work"));
    url.setPort(port);
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setDestination(entry(work()), url);
    const RunResult result = run(&job, {});
    QCOMPARE(result.fatals, QStringList{QStringLiteral("Failed to connect with\n %1\nRetry?").arg(url.toDisplayString())});
}

void TestDavsJobs::redirectNotFollowed()
{
    ScriptedHttpsServer responder;
    ScriptedHttpsServer elsewhere;
    QVERIFY(respond(responder));
    QVERIFY(respond(elsewhere));
    // The target would pass the check, so following the redirect would end without a message and
    // leave a request here.
    elsewhere.answers = {ScriptedHttpsServer::reply(207, collection207)};
    responder.answers = {ScriptedHttpsServer::reply(
        301, QByteArray(), {{"Location", elsewhere.url(QStringLiteral("/dav/work/")).toEncoded()}})};
    DavsDeleteJob job(loggedIn(), nullptr);
    const RunResult result = runScripted(responder, &job, {});
    QCOMPARE(result.fatals.size(), 1);
    QVERIFY(result.fatals.first().startsWith(QStringLiteral("Failed to connect with\n ")));
    QCOMPARE(responder.requests.size(), 1);
    QVERIFY(elsewhere.requests.isEmpty());
}

// These are the answers that count as a failed delete. Even 200 is refused; the other tests use
// 204 for success.
void TestDavsJobs::scriptedDelete_data()
{
    QTest::addColumn<ScriptedHttpsServer::Answer>("answer");
    QTest::newRow("200") << ScriptedHttpsServer::reply(200);
    QTest::newRow("404") << ScriptedHttpsServer::reply(404);
    QTest::newRow("dropped") << ScriptedHttpsServer::dropConnection();
}

void TestDavsJobs::scriptedDelete()
{
    QFETCH(ScriptedHttpsServer::Answer, answer);
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    // The first answer serves the destination check, the second the DELETE.
    responder.answers = {ScriptedHttpsServer::reply(207, collection207), answer};
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setEntries(list({entry(work() + QStringLiteral("/file.txt"))}));
    const RunResult result = runScripted(responder, &job, {IterationResult::ReplySkip});
    const QString shown = responder.url(QStringLiteral("/dav/work"), QStringLiteral("webdavs")).toDisplayString();
    QCOMPARE(result.errors, QStringList{QStringLiteral("Can't remove \"%1/file.txt\"").arg(shown)});
    // The network layer sends a request once more itself when a kept-alive
    // connection closes under it.
    QVERIFY(responder.requests.size() >= 2);
    // Starts at 1 because request 0 is the PROPFIND.
    for (int i = 1; i < responder.requests.size(); ++i) {
        QCOMPARE(responder.requests.at(i).method, QByteArray("DELETE"));
        QCOMPARE(responder.requests.at(i).path, QByteArray("/dav/work/file.txt"));
    }
    QCOMPARE(result.cancelled, 0);
}

// The server claims 201, but the responder made no folder. The job has to look at the local side
// itself and report an error instead of trusting the status.
void TestDavsJobs::createdButNotThere()
{
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    responder.answers = {ScriptedHttpsServer::reply(207, collection207), ScriptedHttpsServer::reply(201)};
    DavsMkDirJob job(loggedIn(), nullptr);
    job.setNewFolder(entry(work() + QStringLiteral("/new one")));
    const RunResult result = runScripted(responder, &job, {IterationResult::ReplyYes});
    const QString shown = responder.url(QStringLiteral("/dav/work"), QStringLiteral("webdavs")).toDisplayString();
    QCOMPARE(result.fatals, QStringList{QStringLiteral("Error of create \"%1/new one/\"").arg(shown)});
    QCOMPARE(responder.requests.size(), 2);
    QCOMPARE(responder.requests.at(1).method, QByteArray("MKCOL"));
    // The request is percent-encoded, while the message above shows the name with its blank.
    QCOMPARE(responder.requests.at(1).path, QByteArray("/dav/work/new%20one/"));
}

void TestDavsJobs::suspendDuringDelete()
{
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    // The silence keeps the first DELETE running until the job is suspended; the 204 is for the
    // DELETE sent after the release.
    responder.answers = {ScriptedHttpsServer::reply(207, collection207), ScriptedHttpsServer::silence(),
                         ScriptedHttpsServer::reply(204)};
    DavsDeleteJob job(loggedIn(), nullptr);
    job.setEntries(list({entry(work() + QStringLiteral("/file.txt"))}));
    QSignalSpy suspended(&job, &FOpsJob::suspended);
    // Acts on the second request only, otherwise the repeated DELETE would suspend the job again.
    // The release goes through a zero timer, so it comes after this handler has returned.
    connect(&responder, &ScriptedHttpsServer::requestReceived, &job, [&] {
        if (responder.requests.size() == 2) {
            job.suspend();
            QTimer::singleShot(0, &job, [&job] { job.release(); });
        }
    });
    const RunResult result = runScripted(responder, &job, {});
    QCOMPARE(suspended.size(), 1);
    QVERIFY(result.errors.isEmpty());
    // Check, abandoned DELETE, repeated DELETE. A suspended request is not resumed but sent anew.
    QCOMPARE(responder.requests.size(), 3);
    QCOMPARE(responder.requests.at(2).method, QByteArray("DELETE"));
    QCOMPARE(responder.requests.at(2).path, QByteArray("/dav/work/file.txt"));
}

void TestDavsJobs::suspendDuringCheck()
{
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    responder.answers = {ScriptedHttpsServer::silence(), ScriptedHttpsServer::reply(207, collection207),
                         ScriptedHttpsServer::reply(204)};
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    // Two passwords, because the repeated check may ask for the login again.
    authenticator->answers = {ScriptedAuthenticator::password(bobPassword), ScriptedAuthenticator::password(bobPassword)};
    DavsDeleteJob job(authenticator, nullptr);
    job.setEntries(list({entry(work() + QStringLiteral("/file.txt"))}));
    connect(&responder, &ScriptedHttpsServer::requestReceived, &job, [&] {
        if (responder.requests.size() == 1) {
            job.suspend();
            QTimer::singleShot(0, &job, [&job] { job.release(); });
        }
    });
    const RunResult result = runScripted(responder, &job, {});
    QVERIFY(result.fatals.isEmpty());
    // The check runs again before anything is deleted.
    QCOMPARE(responder.requests.size(), 3);
    QCOMPARE(responder.requests.at(1).method, QByteArray("PROPFIND"));
    QCOMPARE(responder.requests.at(2).method, QByteArray("DELETE"));
}

// atRequest counts from 1: request 1 is the destination check, request 2 the first DELETE.
void TestDavsJobs::cancelRunningRequest_data()
{
    QTest::addColumn<int>("atRequest");
    QTest::addColumn<bool>("suspendFirst");
    QTest::newRow("destination check") << 1 << false;
    QTest::newRow("delete running") << 2 << false;
    QTest::newRow("suspended") << 2 << true;
}

void TestDavsJobs::cancelRunningRequest()
{
    QFETCH(int, atRequest);
    QFETCH(bool, suspendFirst);
    ScriptedHttpsServer responder;
    QVERIFY(respond(responder));
    responder.answers = {ScriptedHttpsServer::reply(207, collection207), ScriptedHttpsServer::reply(204)};
    // Replaces the answer at the chosen request, so that the request is still running when the job
    // is cancelled. With atRequest 2, the 204 at index 1 becomes the silence.
    responder.answers[atRequest - 1] = ScriptedHttpsServer::silence();
    DavsDeleteJob job(loggedIn(), nullptr);
    // Two items, so a job that went on after the cancel would have another DELETE to send and
    // exceed the request count below.
    job.setEntries(list({entry(work() + QStringLiteral("/file.txt")), entry(work() + QStringLiteral("/file.txt"))}));
    connect(&responder, &ScriptedHttpsServer::requestReceived, &job, [&] {
        if (responder.requests.size() != atRequest)
            return;
        if (suspendFirst)
            job.suspend();
        // Called from inside the responder's signal. In the suspended row it has to end a job that
        // will never be released.
        job.cancel();
    });
    const RunResult result = runScripted(responder, &job, {});
    QCOMPARE(result.cancelled, 1);
    QCOMPARE(result.finished, 1);
    QCOMPARE(result.state, 0);
    QVERIFY(result.entries.isEmpty());
    QCOMPARE(responder.requests.size(), atRequest);
}

QTEST_GUILESS_MAIN(TestDavsJobs)
#include "tst_davsjobs.moc"
