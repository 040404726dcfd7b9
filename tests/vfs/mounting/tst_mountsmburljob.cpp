// The SMB URL job's checks before any login is tried, and the joining of
// the local path below the smbnetfs mount.

#include "mounting/mountsmburljob.h"
#include "scriptedauthenticator.h"

#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

class TestMountSmbUrlJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refused_data();
    void refused();
    void joinBelow_data();
    void joinBelow();
};

void TestMountSmbUrlJob::refused_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    QTest::newRow("ftp") << "ftp://127.0.0.1/pub/readme.txt" << "Url scheme is not smb";
    QTest::newRow("no host") << "smb:///pub" << "Url must contain host name";
    // The share is pub, so the tail ../../etc/passwd leaves it at its first step.
    QTest::newRow("climbing tail") << "smb://127.0.0.1/pub/../../etc/passwd" << "Incorrect url";
    QTest::newRow("dot share") << "smb://127.0.0.1/../x" << "Incorrect url";
}

void TestMountSmbUrlJob::refused()
{
    QFETCH(QString, url);
    // No smbclient can run: a login check would show as a question.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    ScriptedAuthenticator authenticator;
    // The job wants a shared pointer, but the authenticator lives on the stack. The empty deleter
    // keeps the last reference from deleting a local object.
    QSharedPointer<Authenticator> shared(&authenticator, [](Authenticator*) {});
    auto* job = new MountSmbURLJob(shared, url);
    int error = -1;
    QString message;
    connect(job, &Job::finished, this, [&](Job*) {
        error = job->error();
        message = job->errorString();
    });
    job->start();
    qputenv("PATH", path);
    // No event loop runs in this test, so error would still be -1 if the job had not finished
    // inside start().
    QCOMPARE(error, 5);
    QTEST(message, "message");
    QVERIFY(authenticator.questions.isEmpty());
    QVERIFY(authenticator.resources.isEmpty());
}

void TestMountSmbUrlJob::joinBelow_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("expected");
    const QString awkward = QString::fromUtf8("-h\xC3\xB6 100%\nx");
    QTest::newRow("file") << "H" << "S" << "a/b" << "/run/smb/H/S/a/b";
    QTest::newRow("share only") << "H" << "S" << "" << "/run/smb/H/S/";
    QTest::newRow("host only") << "H" << "" << "" << "/run/smb/H//";
    // The "%2F" of the tail stays three characters; decoding it here would add a slash to the
    // path.
    QTest::newRow("awkward names") << awkward << awkward << "-x %2F" << "/run/smb/" + awkward + '/' + awkward + "/-x %2F";
    // Depth below the share runs 1, 0, 1 and never drops under 0, so the tail is accepted and
    // joined as written, not shortened to "b".
    QTest::newRow("inner dots") << "H" << "S" << "a/../b" << "/run/smb/H/S/a/../b";
    // Depth runs 1, 0, -1: the second ".." would leave S for its sibling T, and the refusal is an
    // empty string.
    QTest::newRow("climbing") << "H" << "S" << "a/../../T" << "";
    QTest::newRow("dot host") << ".." << "S" << "" << "";
    QTest::newRow("slash share") << "H" << "a/b" << "" << "";
    // A string of one NUL character is not empty, so this differs from the "host only" row, which
    // is accepted.
    QTest::newRow("NUL") << "H" << QString(QChar(0)) << "" << "";
}

void TestMountSmbUrlJob::joinBelow()
{
    QFETCH(QString, host);
    QFETCH(QString, share);
    QFETCH(QString, tail);
    QTEST(MountSmbURLJob::joinBelow("/run/smb", host, share, tail), "expected");
}

QTEST_GUILESS_MAIN(TestMountSmbUrlJob)
#include "tst_mountsmburljob.moc"
