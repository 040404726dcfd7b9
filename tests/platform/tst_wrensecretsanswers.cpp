// The secrets-store client against a stand-in store: answers of the wrong
// form fail each job with an error, and the store's prompts are followed to
// their end, whichever it is.

#include "fakesecretsstore.h"

#include <getsecretitemsecretjob.h>
#include <readitempropertyjob.h>
#include <searchitemsjob.h>
#include <unlockitemsjob.h>

#include <QTest>

using namespace WrenSecretsService;
using MarlinTest::FakeSecretsStore;

namespace {

const QString itemPath = QStringLiteral("/org/freedesktop/secrets/collection/c/1");

} // namespace

class TestWrenSecretsAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void badAnswers_data();
    void badAnswers();
    void unlockThroughPrompt_data();
    void unlockThroughPrompt();

private:
    FakeSecretsStore m_store;
};

void TestWrenSecretsAnswers::init()
{
    // One m_store serves all rows, so whatever a row changed is set back here: one unlocked item
    // with the secret "pw", no malformed answer, an empty call list.
    m_store.items = {{itemPath, {{{"protocol", "smb"}, {"user", "bob"}}, "pw", false}}};
    m_store.malformed.clear();
    m_store.calls.clear();
    m_store.prompt = FakeSecretsStore::PromptUnlocksItems;
    QVERIFY(m_store.start());
}

// The last two rows leave malformed empty and ask for the path ending in "c/19" instead, which the
// store does not hold.
void TestWrenSecretsAnswers::badAnswers_data()
{
    QTest::addColumn<QString>("malformed");
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QString>("item");

    QTest::newRow("search as texts") << "SearchItems" << QByteArray("search") << itemPath;
    QTest::newRow("attributes of variants") << "Attributes" << QByteArray("attributes") << itemPath;
    QTest::newRow("label as a map") << "Label" << QByteArray("label") << itemPath;
    QTest::newRow("short secret") << "GetSecret" << QByteArray("secret") << itemPath;
    QTest::newRow("no such item") << "" << QByteArray("secret") << itemPath + "9";
    QTest::newRow("attributes of no item") << "" << QByteArray("attributes") << itemPath + "9";
}

void TestWrenSecretsAnswers::badAnswers()
{
    QFETCH(QString, malformed);
    QFETCH(QByteArray, job);
    QFETCH(QString, item);
    m_store.malformed = malformed;

    // A KJob pointer is enough, since each job kind is checked for the same thing: failure,
    // ServiceError and a text. Job names without a branch of their own run as "secret".
    KJob* run = nullptr;
    if (job == "search")
        run = new SearchItemsJob({{QStringLiteral("protocol"), QStringLiteral("smb")}});
    else if (job == "attributes")
        run = SecretItem(item).attributes();
    else if (job == "label")
        run = SecretItem(item).label();
    else
        run = SecretItem(item).getSecret();
    QVERIFY(!run->exec());
    QCOMPARE(run->error(), int(ServiceError));
    QVERIFY(!run->errorText().isEmpty());
}

void TestWrenSecretsAnswers::unlockThroughPrompt_data()
{
    QTest::addColumn<int>("prompt");
    QTest::addColumn<QString>("malformed");
    QTest::addColumn<int>("error");

    QTest::newRow("items unlocked") << int(FakeSecretsStore::PromptUnlocksItems) << "" << 0;
    // Here the prompt's result lists collections instead of items, and the job must still report
    // the item in it as unlocked.
    QTest::newRow("collections unlocked")
        << int(FakeSecretsStore::PromptUnlocksCollections) << "" << 0;
    QTest::newRow("result of texts") << int(FakeSecretsStore::PromptUnlocksItems) << "Prompt"
                                     << int(ServiceError);
    QTest::newRow("dismissed") << int(FakeSecretsStore::PromptDismissed) << ""
                               << int(PromptDismissed);
    QTest::newRow("store leaves while asking")
        << int(FakeSecretsStore::PromptLeaves) << "" << int(ServiceLost);
}

void TestWrenSecretsAnswers::unlockThroughPrompt()
{
    QFETCH(int, prompt);
    QFETCH(QString, malformed);
    QFETCH(int, error);
    m_store.items[itemPath].locked = true;
    m_store.prompt = FakeSecretsStore::Prompt(prompt);
    m_store.malformed = malformed;

    auto* unlock = new UnlockItemsJob({SecretItemPtr(new SecretItem(itemPath))}, 0);
    QCOMPARE(unlock->exec(), error == 0);
    QCOMPARE(unlock->error(), error);
    // Exactly one Unlock followed by one Prompt. This is compared before the secret is fetched
    // below, which is a further request to the store.
    QCOMPARE(m_store.calls, (QStringList{"Unlock", "Prompt"}));
    if (error != 0) {
        QVERIFY(!unlock->errorText().isEmpty());
        return;
    }
    QCOMPARE(unlock->unlockedItems().size(), 1);
    // The returned item must be usable at once: its secret can be read, so the unlocking really
    // took place.
    GetSecretItemSecretJob* get = unlock->unlockedItems().at(0)->getSecret();
    QVERIFY(get->exec());
    QCOMPARE(get->secret().value().toByteArray(), QByteArray("pw"));
}

QTEST_GUILESS_MAIN(TestWrenSecretsAnswers)
#include "tst_wrensecretsanswers.moc"
