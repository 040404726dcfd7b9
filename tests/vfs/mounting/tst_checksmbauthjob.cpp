// The SMB login check against a real smbd on 127.0.0.1:445 in the test's own
// network namespace (shares pub and docs, account alice), with a scripted
// authenticator and the real smbclient.

#include "mounting/checksmbauthjob.h"
#include "fakevfsservice.h"
#include "sambaserver.h"
#include "scriptedauthenticator.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;
using Answer = ScriptedAuthenticator::Answer;
// Lets QList<Answer> be a test data column, which has to pass through QVariant. The macro
// specialises a Qt template and so must stand outside any namespace.
Q_DECLARE_METATYPE(Answer)

namespace {

// The apostrophe and the spaces are deliberate: the login succeeds only if the password reaches
// smbd unchanged.
const QByteArray password = "alice's right password";

// Logs each smbclient run's arguments, then runs the real one.
const char recorder[] = R"(#!/bin/sh
{ for a in "$@"; do printf '%s ' "$a"; done; echo; } >> "@DIR@/runs"
exec "@REAL@" "$@"
)";

// What a finished job reported, copied out because the job is not kept after its finished signal.
// An error of -1 means that the signal never came. In these tests 0 is a login that worked, 2 a
// cancelled one and 3 a failed connection.
struct Outcome
{
    int error = -1;
    QString errorString;
    QString user;
    QString hostForKerberos;
    QStringList lastArguments;
};

} // namespace

// The tests work at three depths. logins() runs whole jobs against the real server, and the
// scripted authenticator records what the user would have been asked. Other tests call
// tryKerberos() and tryLogin() directly to see a single step and its smbclient arguments.
// outputs() feeds fixed text to the two static parsers and needs no server reply. A whole job goes
// from the Kerberos probe to a silent lookup of a stored login and then to a visible question.
class TestCheckSmbAuthJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void logins_data();
    void logins();
    void guestWithoutSmb1();
    void withoutSmbclient();
    void kerberosProbeArguments();
    void outputs_data();
    void outputs();

private:
    Outcome run(ScriptedAuthenticator* authenticator, const QString& share, const QString& host);

    SambaServer m_server;
    QTemporaryDir m_dir;
};

// Runs one whole check for the fixed workgroup TESTGRP and returns its result by value.
Outcome TestCheckSmbAuthJob::run(ScriptedAuthenticator* authenticator, const QString& share, const QString& host)
{
    // The authenticator lives on the caller's stack, so the shared pointer gets a deleter that
    // does nothing.
    QSharedPointer<Authenticator> shared(authenticator, [](Authenticator*) {});
    auto* job = new CheckSmbAuthJob(shared, share, host, "TESTGRP");
    Outcome outcome;
    // Connected before start(), because the job finishes inside it. The lambda writes to a local
    // variable, so the job must not finish after this function has returned.
    connect(job, &Job::finished, this, [&](Job*) {
        outcome.error = job->error();
        outcome.errorString = job->errorString();
        outcome.user = job->user();
        outcome.hostForKerberos = job->hostForKerberos();
        outcome.lastArguments = job->lastArguments();
    });
    job->start();
    // Finished inside start().
    return outcome;
}

void TestCheckSmbAuthJob::initTestCase()
{
    // Checked before anything else, because the steps below add an account and bind port 445,
    // which must not happen on the host system.
    QVERIFY2(SambaServer::isInPrivateNamespaces(), "run it through tests/isolate --net-ns");
    QVERIFY(m_dir.isValid());
    QVERIFY(writeVfsSettings("[Network]\nHasSmb1Support=false\n"));
    // The settings object picks up the written file with a delay, so the value is polled. The
    // tests depend on it: without SMB1 support there is no guest run.
    QTRY_COMPARE(VFS::settings()->hasSmb1Support(), false);
    // The system account comes before addUser(), as a tdbsam user needs a Unix account behind it.
    QVERIFY(SambaServer::addNamespaceAccount("alice", 4242, m_dir.path()));
    // Bad User maps only unknown names to guest. A wrong password for alice is still refused,
    // which the rows with a logon failure need. Binding to lo alone keeps the server on 127.0.0.1.
    for (const char* line : {"workgroup = TESTGRP", "netbios name = TESTSRV", "interfaces = lo",
                             "bind interfaces only = yes", "smb ports = 445", "disable netbios = yes",
                             "passdb backend = tdbsam", "map to guest = Bad User"})
        m_server.addGlobal(line);
    m_server.addShare("pub", {"guest ok = yes"});
    m_server.addShare("docs", {"valid users = alice"});
    QVERIFY(m_server.addUser("alice", password));
    QVERIFY(m_server.bindClientConfig({}));
    QVERIFY2(m_server.start(SambaServer::Smbd), m_server.log(SambaServer::Smbd).constData());
}

void TestCheckSmbAuthJob::logins_data()
{
    // The answers are used up in order: the first goes to the silent lookup of a stored login,
    // which has an empty title, the second to the visible question titled Logon failure. The
    // cleared column lists users whose saved password was dropped, and approvals counts logins
    // confirmed after they worked.
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QList<Answer>>("answers");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QStringList>("cleared");
    QTest::addColumn<int>("approvals");

    const QString right = QString::fromUtf8(password);
    // Without SMB1 no guest run; the stored login is wrong, the typed one right.
    QTest::newRow("docs: stored wrong, typed right")
        << "docs" << "127.0.0.1"
        << QList<Answer>{ScriptedAuthenticator::changeUser("alice", "wrong"),
                         ScriptedAuthenticator::changeUser("alice", right)}
        << 0 << "alice" << QStringList{"", "Logon failure"} << QStringList{"alice"} << 1;
    // Cancelling the lookup means that nothing is stored, which leads on to the question.
    // Cancelling the question ends the job with 2, and no password was tried, so none is cleared.
    QTest::newRow("docs: nothing stored, cancelled")
        << "docs" << "127.0.0.1" << QList<Answer>{ScriptedAuthenticator::cancel(), ScriptedAuthenticator::cancel()}
        << 2 << "" << QStringList{"", "Logon failure"} << QStringList() << 0;
    // An empty share asks for the host's list. A stored login that works at once needs no
    // approval, unlike the typed one in the first row.
    QTest::newRow("host list with the stored login")
        << "" << "127.0.0.1" << QList<Answer>{ScriptedAuthenticator::changeUser("alice", right)}
        << 0 << "alice" << QStringList{""} << QStringList() << 0;
    // The password is right but the share does not exist. That ends in 3 instead of another
    // question, and the login is cleared, not approved.
    QTest::newRow("missing share")
        << "nosuch" << "127.0.0.1"
        << QList<Answer>{ScriptedAuthenticator::cancel(), ScriptedAuthenticator::changeUser("alice", right)}
        << 3 << "" << QStringList{"", "Logon failure"} << QStringList{"alice"} << 0;
    // Nothing listens there: the probe already says so.
    QTest::newRow("unreachable host")
        << "docs" << "127.0.0.2" << QList<Answer>() << 3 << "" << QStringList() << QStringList() << 0;
}

void TestCheckSmbAuthJob::logins()
{
    QFETCH(QString, share);
    QFETCH(QString, host);
    QFETCH(QList<Answer>, answers);
    ScriptedAuthenticator authenticator;
    authenticator.answers = answers;
    // The error is checked before the other columns, as it decides whether they mean anything, and
    // its message carries the last smbclient arguments and the end of the server log.
    const Outcome outcome = run(&authenticator, share, host);
    // What the server saw, for a run that ends otherwise than expected.
    QFETCH(int, error);
    QVERIFY2(outcome.error == error,
             qPrintable(QStringLiteral("error %1 after %2 questions, last run: smbclient %3\nsmbd:\n%4")
                            .arg(outcome.error)
                            .arg(authenticator.questions.size())
                            .arg(outcome.lastArguments.join(QLatin1Char(' ')),
                                 QString::fromLocal8Bit(m_server.log(SambaServer::Smbd).right(6000)))));
    if (outcome.error == 3)
        QCOMPARE(outcome.errorString, QStringLiteral("Connection failed"));
    if (outcome.error == 2)
        QCOMPARE(outcome.errorString, QStringLiteral("Login cancelled"));
    QTEST(outcome.user, "user");
    QStringList titles;
    for (const auto& question : qAsConst(authenticator.questions))
        titles << question.title;
    QTEST(titles, "titles");
    if (titles.size() > 1)
        QCOMPARE(authenticator.questions.at(1).text, "Logon failure for TESTGRP;" + host + '/' + share);
    QTEST(authenticator.clearedPasswords, "cleared");
    QTEST(authenticator.approvals, "approvals");
    QVERIFY(outcome.hostForKerberos.isEmpty());
}

void TestCheckSmbAuthJob::guestWithoutSmb1()
{
    // smbclient runs through a recorder first on PATH.
    QTemporaryDir recorded;
    QVERIFY(recorded.isValid());
    // Looked up before PATH changes; afterwards the search would find the recorder, which would
    // then start itself.
    const QString real = QStandardPaths::findExecutable("smbclient");
    QVERIFY(!real.isEmpty());
    QByteArray script(recorder);
    script.replace("@DIR@", recorded.path().toLocal8Bit()).replace("@REAL@", real.toLocal8Bit());
    QFile wrapper(recorded.filePath("smbclient"));
    QVERIFY(wrapper.open(QIODevice::WriteOnly));
    QCOMPARE(wrapper.write(script), script.size());
    // Closing flushes the script to disk before it is made executable and run.
    wrapper.close();
    QVERIFY(wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", recorded.path().toLocal8Bit() + ':' + path);
    // The recorder creates its log on the first run, so a missing file reads as an empty list,
    // meaning no runs.
    const auto runs = [&recorded] {
        QFile file(recorded.filePath("runs"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };

    // The guest try alone: 2, and smbclient does not run.
    ScriptedAuthenticator alone;
    QSharedPointer<Authenticator> shared(&alone, [](Authenticator*) {});
    CheckSmbAuthJob job(shared, "pub", "127.0.0.1", "TESTGRP");
    job.setDeleteOnFinish(false);
    // An empty user name stands for the guest. The result is the same 2 that a refused login
    // gives, so the job goes on to ask for a login.
    QCOMPARE(job.tryLogin(QString(), QString()), 2);
    QVERIFY(job.lastArguments().isEmpty());
    QCOMPARE(runs(), QStringList());

    // The whole check on pub, which a guest could open: the Kerberos probe
    // is the only run before the stored login is looked up, and with none
    // stored the user is asked at once, about a logon failure.
    ScriptedAuthenticator authenticator;
    authenticator.answers = {ScriptedAuthenticator::cancel(), ScriptedAuthenticator::cancel()};
    const Outcome outcome = run(&authenticator, "pub", "127.0.0.1");
    // Restored before the checks below, since a failing one leaves the function at once and the
    // following tests need the normal PATH.
    qputenv("PATH", path);
    QCOMPARE(outcome.error, 2);
    // The recorder prints a space after each argument, hence the one at the end of the line. Both
    // answers are cancelled, so no login run follows the probe.
    QCOMPARE(runs(), QStringList{"//127.0.0.1/pub -k -c du "});
    QCOMPARE(authenticator.questions.size(), 2);
    // The ask flag separates the two questions: false only looks for a stored login, true really
    // asks the user.
    QVERIFY(!authenticator.questions.at(0).ask);
    QVERIFY(authenticator.questions.at(1).ask);
    QCOMPARE(authenticator.questions.at(1).title, QStringLiteral("Logon failure"));
    QCOMPARE(authenticator.questions.at(1).text, QStringLiteral("Logon failure for TESTGRP;127.0.0.1/pub"));
}

void TestCheckSmbAuthJob::withoutSmbclient()
{
    const QByteArray path = qgetenv("PATH");
    // This directory holds no smbclient, so neither the probe nor the login can start it. The
    // result counts as a refused login, not as a failed connection: the user is asked again, and
    // cancelling gives 2 rather than 3.
    qputenv("PATH", m_dir.path().toLocal8Bit());
    ScriptedAuthenticator authenticator;
    authenticator.answers = {ScriptedAuthenticator::changeUser("alice", "x"), ScriptedAuthenticator::cancel()};
    const Outcome outcome = run(&authenticator, "docs", "127.0.0.1");
    qputenv("PATH", path);
    QCOMPARE(outcome.error, 2);
    QCOMPARE(outcome.errorString, QStringLiteral("Login cancelled"));
    QCOMPARE(authenticator.questions.size(), 2);
    QCOMPARE(authenticator.questions.at(1).title, QStringLiteral("Logon failure"));
}

void TestCheckSmbAuthJob::kerberosProbeArguments()
{
    ScriptedAuthenticator authenticator;
    QSharedPointer<Authenticator> shared(&authenticator, [](Authenticator*) {});
    CheckSmbAuthJob job(shared, "docs", "127.0.0.1", "TESTGRP");
    job.setDeleteOnFinish(false);
    // The server has no Kerberos login to offer, and 1 means just that: go on with a password.
    // Only 3 ends the check at the probe.
    QCOMPARE(job.tryKerberos(), 1);
    const QStringList arguments = job.lastArguments();
    QVERIFY(arguments.contains("-k"));
    QVERIFY(!arguments.contains("-W"));
    // The first argument is the //host/share address, so it is skipped to compare the options
    // alone.
    QCOMPARE(arguments.mid(1), (QStringList{"-k", "-c", "du"}));
    // A host that would read as an option never reaches smbclient.
    CheckSmbAuthJob dash(shared, "", "-x", "TESTGRP");
    dash.setDeleteOnFinish(false);
    QCOMPARE(dash.tryKerberos(), 3);
    QVERIFY(dash.lastArguments().isEmpty());
    // The password path needs the same refusal as the probe, as both build their arguments from
    // the host.
    QCOMPARE(dash.tryLogin("alice", "p"), 3);
    QVERIFY(dash.lastArguments().isEmpty());
}

void TestCheckSmbAuthJob::outputs_data()
{
    // One output is read by both parsers, which share 0 for success and 3 for a failed connection.
    // Between these loginResult() tells a denied share (1) from a refused login (2), while
    // kerberosResult() answers 1 for both. The withShare flag goes with the kind of listing: a
    // size summary for a share, the Sharename header for a host.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("withShare");
    QTest::addColumn<int>("login");
    QTest::addColumn<int>("kerberos");

    QTest::newRow("size") << QByteArray("\n  123 blocks\nTotal number of bytes: 5\n") << true << 0 << 0;
    QTest::newRow("list") << QByteArray("\tSharename       Type      Comment\n") << false << 0 << 0;
    QTest::newRow("refused, error stream only")
        << QByteArray("do_connect: Connection to 127.0.0.2 failed (Error NT_STATUS_CONNECTION_REFUSED)\n")
        << false << 3 << 3;
    // No output at all is not a success: it is read as a refused login, or as no Kerberos.
    QTest::newRow("silence") << QByteArray() << true << 2 << 1;
    QTest::newRow("logon failure") << QByteArray("session setup failed: NT_STATUS_LOGON_FAILURE\n") << true << 2 << 1;
    QTest::newRow("denied") << QByteArray("tree connect failed: NT_STATUS_ACCESS_DENIED\n") << true << 1 << 1;
    QTest::newRow("bad name") << QByteArray("tree connect failed: NT_STATUS_BAD_NETWORK_NAME\n") << true << 3 << 3;
    // Here the parsers disagree about the same text. For a login the failure line decides and
    // gives 3, for Kerberos the share list that follows it decides and gives 0.
    QTest::newRow("failure then list")
        << QByteArray("Connection to a failed\n\tSharename Type\n") << false << 3 << 0;
    // The warning contains neither a listing nor a known error, so it must come out like silence,
    // 2 and 1.
    QTest::newRow("kerberos warning only")
        << QByteArray("WARNING: The option -k|--kerberos is deprecated!\n") << false << 2 << 1;
}

void TestCheckSmbAuthJob::outputs()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, withShare);
    QTEST(CheckSmbAuthJob::loginResult(output, withShare), "login");
    QTEST(CheckSmbAuthJob::kerberosResult(output, withShare), "kerberos");
}

QTEST_GUILESS_MAIN(TestCheckSmbAuthJob)
#include "tst_checksmbauthjob.moc"
