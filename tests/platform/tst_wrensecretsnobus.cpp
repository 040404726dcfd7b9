// The store's jobs when no session bus can be reached at all: each ends with
// an error instead of waiting for an answer that never comes.
#include <searchitemsjob.h>
#include <secretsservice.h>

#include <QSignalSpy>
#include <QTest>

class TestWrenSecretsNoBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void searchEnds();
};

void TestWrenSecretsNoBus::searchEnds()
{
    WrenSecretsService::StringStringMap attributes;
    attributes.insert("protocol", "smb");
    auto* job = new WrenSecretsService::SearchItemsJob(attributes, this);
    job->setAutoDelete(false);
    QSignalSpy result(job, &KJob::result);
    job->start();
    QVERIFY(result.wait(10000));
    QVERIFY(job->error() != 0);
    QVERIFY(!job->errorString().isEmpty());
    QVERIFY(job->unlockedItems().isEmpty());
    delete job;
}

QTEST_GUILESS_MAIN(TestWrenSecretsNoBus)
#include "tst_wrensecretsnobus.moc"
