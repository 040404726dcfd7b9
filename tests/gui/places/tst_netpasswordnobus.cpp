// The login jobs when no session bus can be reached at all: they end with an
// error instead of waiting for an answer that never comes.
#include "places/findnetpasswordjob.h"
#include "places/setnetpasswordjob.h"

#include <QSignalSpy>
#include <QTest>

using namespace Marlin;

class TestNetPasswordNoBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findEnds();
    void setEnds();
};

static void expectFailure(KJob* job)
{
    QSignalSpy result(job, &KJob::result);
    job->start();
    QVERIFY(result.count() == 1 || result.wait(10000));
    QVERIFY(job->error() != 0);
    QVERIFY(!job->errorString().isEmpty());
}

void TestNetPasswordNoBus::findEnds()
{
    auto* job = new FindNetPasswordJob("smb", "", "h", "", this);
    job->setAutoDelete(false);
    expectFailure(job);
    QVERIFY(job->logins().isEmpty());
    delete job;
}

void TestNetPasswordNoBus::setEnds()
{
    auto* job = new SetNetPasswordJob("smb", "", "h", "", "alice", "a");
    job->setAutoDelete(false);
    expectFailure(job);
    delete job;
}

QTEST_GUILESS_MAIN(TestNetPasswordNoBus)
#include "tst_netpasswordnobus.moc"
