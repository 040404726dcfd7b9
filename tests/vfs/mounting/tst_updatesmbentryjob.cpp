// The SMB entry update job against the SMB browser of a fake VFS service: it
// finishes on the end signal of its own place only, and a failed login asks
// for no rescan.

#include "fakevfsservice.h"
#include "scriptedauthenticator.h"
#include "clients/smbbrowserproxy.h"
#include "stringmaps.h"
#include "mounting/updatesmbentryjob.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Marlin;
using MarlinTest::FakeVfsService;
using MarlinTest::ScriptedAuthenticator;

namespace {

// Object name used with the fake service below for replies, handlers, call counts and emitted
// signals alike, so that they all meet on the same interface.
const QString browser = QStringLiteral("SmbBrowser");

// A job deletes itself once it has reported: its result is read here.
struct Outcome
{
    // A count rather than a flag: a job that reports twice leaves 2 here and fails the comparisons
    // with 1.
    int reports = 0;
    // Starts at -1, which differs from success (0) and from the codes 1 to 3 checked below, so a
    // job that never reported cannot pass for one that succeeded.
    int error = -1;
    QString errorString;
    QString entryPath;
};

// Returns the job unstarted, with its result wired to outcome. The handler keeps the bare pointer,
// so outcome has to outlive the job. The default argument is evaluated at each call, so jobs made
// without an authenticator do not share one.
UpdateSmbEntryJob* makeJob(const Entry& entry, Outcome* outcome,
                           QSharedPointer<ScriptedAuthenticator> authenticator =
                               QSharedPointer<ScriptedAuthenticator>::create())
{
    auto* job = new UpdateSmbEntryJob(authenticator, entry);
    // Everything a test wants to know is copied while the signal is being delivered. The tests
    // start the job and then look at outcome, not at the job pointer, which may be dangling by
    // then.
    QObject::connect(job, &Job::finished, [outcome](Job* finished) {
        ++outcome->reports;
        outcome->error = finished->error();
        outcome->errorString = finished->errorString();
        // The cast holds because this handler is connected to no object but the job created above.
        outcome->entryPath = static_cast<UpdateSmbEntryJob*>(finished)->smbEntry().path();
    });
    return job;
}

} // namespace

// The tests share one fake service and the process-wide VFS object. Qt Test runs the slots in
// their order of declaration and nothing here resets the call counters, so an added test that
// causes a rescan or a hostIp call can upset the absolute counts checked in the others.
class TestUpdateSmbEntryJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shareWithLocalPathFinishesInStart();
    void cancelledHostLogin();
    void otherWorkgroupDoesNotFinish();
    void silenceEndsWithConnectionFailed();
    void notASambaEntry();

private:
    // Counts since the service was set up, not since the current test began.
    int calls(const char* method) const
    {
        return m_service.callCount(browser, QLatin1String(method));
    }
    Entry place(const QString& path) const
    {
        return VFS::ptr()->placeBase()->placeEntry(path);
    }

    FakeVfsService m_service;
};

// The order matters: settings and replies first, then the service, and only then the first
// VFS::ptr(), so that the VFS object finds a service that can already answer. The entries are then
// read from the top down, since the tests look them up by place path.
void TestUpdateSmbEntryJob::initTestCase()
{
    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    m_service.setReply(browser, QStringLiteral("workgroups"),
                       {QStringList{QStringLiteral("WG1"), QStringLiteral("WG2")}});
    // H1 is in every workgroup and H2 in WG1 alone. WG1 therefore answers with two hosts, the
    // number compared below, and WG2 with one.
    m_service.setHandler(browser, QStringLiteral("hosts"), [](const QDBusMessage& call) {
        const QString workgroup = call.arguments().value(0).toString();
        return call.createReply(QVariant(QStringList{QStringLiteral("H1")}
                                         + (workgroup == QLatin1String("WG1") ? QStringList{QStringLiteral("H2")}
                                                                             : QStringList())));
    });
    // Maps share name to local path. H1 in WG1 has "data" with a path and "pub" without one; any
    // other host, or H1 in WG2, gets an empty map.
    m_service.setHandler(browser, QStringLiteral("shares"), [](const QDBusMessage& call) {
        StringMap shares;
        if (call.arguments().value(0).toString() == QLatin1String("H1")
            && call.arguments().value(1).toString() == QLatin1String("WG1")) {
            shares.insert(QStringLiteral("data"), QStringLiteral("/smb/WG1/H1/data"));
            shares.insert(QStringLiteral("pub"), QString());
        }
        return call.createReply(QVariant::fromValue(shares));
    });
    m_service.setReply(browser, QStringLiteral("hostIp"), {QString()});
    // The three rescans return nothing, so their reply has no arguments, while shareLocalPath
    // returns one string, here empty.
    for (const char* method : {"rescan", "rescanWorkgroup", "rescanHost", "shareLocalPath"})
        m_service.setReply(browser, QLatin1String(method),
                           QLatin1String(method) == QLatin1String("shareLocalPath") ? QVariantList{QString()}
                                                                                    : QVariantList());
    QVERIFY(m_service.start());

    // Has to come before the call that logs the message. Qt Test also fails the function if an
    // announced message does not appear.
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QVERIFY(!VFS::ptr()->sambaNetworkEntry().isNull());
    // Fills the levels down to H1's shares.
    VFS* vfs = VFS::ptr();
    QCOMPARE(vfs->childs(vfs->sambaNetworkEntry(), {}).size(), 2);
    QCOMPARE(vfs->placeBase()->childEntries(place(QStringLiteral("Samba/WG1"))).size(), 2);
    QVERIFY(!VFS::ptr()->smbShareEntry(QStringLiteral("data"), QStringLiteral("H1"), QStringLiteral("WG1"))
                 .isNull());
}

// The share already has a local path, so the job has nothing to ask and reports before start()
// returns. No event loop runs here, which is why outcome can be compared at once.
void TestUpdateSmbEntryJob::shareWithLocalPathFinishesInStart()
{
    const Entry share = place(QStringLiteral("Samba/WG1/H1/data"));
    QCOMPARE(share.localPath(), QStringLiteral("/smb/WG1/H1/data"));
    // Taken after the entry and its local path were read, so that calls made by those lookups are
    // not charged to the job.
    const int before = m_service.totalCallCount();

    Outcome outcome;
    makeJob(share, &outcome)->start();
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, 0);
    QCOMPARE(outcome.entryPath, share.path());
    QCOMPARE(m_service.totalCallCount(), before);
}

// The login fails inside start(), so PATH needs to be changed for that one call only.
void TestUpdateSmbEntryJob::cancelledHostLogin()
{
    // Without smbclient neither Kerberos nor guest can succeed, and the
    // authenticator, with no answers, cancels its question.
    QTemporaryDir emptyDir;
    QVERIFY(emptyDir.isValid());
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", emptyDir.path().toLocal8Bit());
    // Held here as well as by the job, so the questions can still be read after the job is gone.
    auto authenticator = QSharedPointer<ScriptedAuthenticator>::create();
    Outcome outcome;
    makeJob(place(QStringLiteral("Samba/WG1/H1")), &outcome, authenticator)->start();
    // Restored before the first check: a failing QCOMPARE returns from the function and would
    // leave the later tests with the empty PATH.
    qputenv("PATH", path);

    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, 2);
    QCOMPARE(outcome.errorString, QStringLiteral("Login cancelled"));
    QVERIFY(!authenticator->questions.isEmpty());
    QVERIFY(authenticator->questions.constLast().ask);
    // One hostIp call and no rescanHost place the failure after the address lookup and before the
    // rescan.
    QCOMPARE(calls("hostIp"), 1);
    QCOMPARE(calls("rescanHost"), 0);
}

// Sends the end signal twice, first for WG2 and then for WG1, and expects the job for WG1 to react
// to the second alone.
void TestUpdateSmbEntryJob::otherWorkgroupDoesNotFinish()
{
    SmbBrowserProxy* proxy = VFS::ptr()->smbBrowser();
    QSignalSpy notUpdated(proxy, &SmbBrowserProxy::workgroupNotUpdated);
    Outcome outcome;
    UpdateSmbEntryJob* job = makeJob(place(QStringLiteral("Samba/WG1")), &outcome);
    QSignalSpy finished(job, &Job::finished);
    job->start();
    // Waits until the request has reached the service, so the end signals below cannot come before
    // the job has asked for its rescan.
    QTRY_COMPARE(calls("rescanWorkgroup"), 1);
    QCOMPARE(m_service.calls(browser, QStringLiteral("rescanWorkgroup")).constFirst().value(0).toString(),
             QStringLiteral("WG1"));

    // The proxy relays WG2's end; the job goes on waiting.
    QVERIFY(m_service.emitSignal(browser, QStringLiteral("rescanWorkgroupFinished"),
                                 {QStringLiteral("WG2"), false}));
    // The false flag comes out of the proxy as workgroupNotUpdated. Waiting for it proves that the
    // signal arrived, so the zero reports below are not merely a check made too early.
    QVERIFY(notUpdated.wait(10000));
    QCOMPARE(notUpdated.constFirst().constFirst().toString(), QStringLiteral("WG2"));
    // Delivers whatever the signal may have queued, so a job that wrongly took WG2's end as its
    // own would have reported by the next line.
    QCoreApplication::processEvents();
    QCOMPARE(outcome.reports, 0);

    QVERIFY(m_service.emitSignal(browser, QStringLiteral("rescanWorkgroupFinished"),
                                 {QStringLiteral("WG1"), false}));
    QVERIFY(finished.wait(10000));
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, 0);
}

// The service accepts the rescan but sends no end signal, so the job has to give up by itself.
void TestUpdateSmbEntryJob::silenceEndsWithConnectionFailed()
{
    Outcome outcome;
    UpdateSmbEntryJob* job = makeJob(VFS::ptr()->sambaNetworkEntry(), &outcome);
    // Short enough to run out well within the 10000 ms that the spy waits below.
    job->setWaitLimit(300);
    QSignalSpy finished(job, &Job::finished);
    job->start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(outcome.error, 3);
    QCOMPARE(outcome.errorString, QStringLiteral("Connection failed"));
    QCOMPARE(calls("rescan"), 1);

    // A late end signal changes nothing.
    QSignalSpy notChanged(VFS::ptr()->smbBrowser(), &SmbBrowserProxy::workgroupsNotChanged);
    // Sent after the job has reported. The proxy's workgroupsNotChanged shows that it arrived, and
    // outcome must still hold one report with error 3.
    QVERIFY(m_service.emitSignal(browser, QStringLiteral("rescanFinished"), {false}));
    QVERIFY(notChanged.wait(10000));
    QCoreApplication::processEvents();
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, 3);
}

// The root entry is refused inside start() with error 1, without waiting for the service.
void TestUpdateSmbEntryJob::notASambaEntry()
{
    Outcome outcome;
    makeJob(VFS::ptr()->rootEntry(), &outcome)->start();
    QCOMPARE(outcome.reports, 1);
    QCOMPARE(outcome.error, 1);
    QCOMPARE(outcome.errorString, QStringLiteral("Not a samba entry"));
}

QTEST_GUILESS_MAIN(TestUpdateSmbEntryJob)
#include "tst_updatesmbentryjob.moc"
