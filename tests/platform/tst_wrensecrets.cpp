// The secrets-store client against a real gnome-keyring on the test's bus.

#include "secretsstore.h"

#include <collection.h>
#include <createcollectionitemjob.h>
#include <getsecretitemsecretjob.h>
#include <readitempropertyjob.h>
#include <searchitemsjob.h>
#include <unlockitemsjob.h>

#include <QDir>
#include <QTest>

using namespace WrenSecretsService;
using MarlinTest::SecretsStore;

// QTest calls init() before and cleanup() after each test function, so a test starts from an empty
// keyring folder and no item, lock or collection carries over. A test sets the scene through
// m_store, runs a client job to its end with exec(), then checks the job's error and results, and
// often the store itself. A finished job is deleted later by the event loop, so its results are
// read before the next job runs.
class TestWrenSecrets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void searchSplitsLockedItems();
    void readsAttributesAndSecret();
    void createsItems();
    void replacesOrKeepsItems();
    void missingCollection();
    void unlockWithoutPrompt();
    void unlockThatCannotBePrompted();
    void missingStore();

private:
    QString storeLogin(const QString& user, const QByteArray& secret,
                       const QString& collection = QString());
    SecretsStore m_store;
};

void TestWrenSecrets::init()
{
    // Every test starts with an empty login keyring.
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings")).removeRecursively();
    // The store starts after the old keyrings are gone, so it finds none to load. XDG_DATA_HOME
    // must name a scratch folder, as init() deletes below it.
    QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
}

void TestWrenSecrets::cleanup()
{
    m_store.stop();
}

// Callers take an empty path as failure. Logins stored here share protocol=test, so one search can
// find several of them, while the user attribute tells them apart. Callers that leave out the
// collection expect the item in the default one.
QString TestWrenSecrets::storeLogin(const QString& user, const QByteArray& secret,
                                    const QString& collection)
{
    return m_store.storeItem(user + QStringLiteral("@host/"),
                             {{QStringLiteral("protocol"), QStringLiteral("test")},
                              {QStringLiteral("user"), user}},
                             secret, QStringLiteral("text/plain"), collection);
}

// Sorted, so that two lists compare equal whatever order the store reported the items in.
static QStringList pathsOf(const QList<SecretItemPtr>& items)
{
    QStringList paths;
    for (const SecretItemPtr& item : items)
        paths << item->path();
    paths.sort();
    return paths;
}

void TestWrenSecrets::searchSplitsLockedItems()
{
    const QString open = storeLogin(QStringLiteral("alice"), "a");
    const QString other = m_store.createCollection(QStringLiteral("Other"), "other-password");
    QVERIFY(!other.isEmpty());
    // Bob's item goes in while "Other" is still open; locking the collection afterwards is what
    // turns it into a locked item. Alice's collection stays open.
    const QString closed = storeLogin(QStringLiteral("bob"), "b", other);
    QVERIFY(!open.isEmpty() && !closed.isEmpty());
    QVERIFY(m_store.lock(other));

    auto* search = new SearchItemsJob({{QStringLiteral("protocol"), QStringLiteral("test")}});
    QVERIFY(search->exec());
    // Both items carry protocol=test, so the search matches both, and the lock of their collection
    // alone decides in which list each appears.
    QCOMPARE(pathsOf(search->unlockedItems()), QStringList{open});
    QCOMPARE(pathsOf(search->lockedItems()), QStringList{closed});

    // All pairs must match.
    search = new SearchItemsJob({{QStringLiteral("protocol"), QStringLiteral("test")},
                                 {QStringLiteral("user"), QStringLiteral("carol")}});
    // Both stored items have protocol=test but neither has user=carol, so a search content with
    // one matching pair would find two items here.
    QVERIFY(search->exec());
    QVERIFY(search->unlockedItems().isEmpty());
    QVERIFY(search->lockedItems().isEmpty());
}

void TestWrenSecrets::readsAttributesAndSecret()
{
    // The length is given because the constructor would otherwise stop at the NUL and keep just
    // "p". NUL, 0xff and the newline show that the secret travels as bytes and not as text.
    const QByteArray secret("p\0w\xff\n", 5);
    const QString path = m_store.storeItem(QStringLiteral("label"),
                                           {{QStringLiteral("a"), QStringLiteral("1")},
                                            {QStringLiteral("b"), QString()}},
                                           secret, QStringLiteral("application/octet-stream"));
    QVERIFY(!path.isEmpty());
    SecretItem item(path);

    ReadItemPropertyJob* attributes = item.attributes();
    QVERIFY(attributes->exec());
    const QVariant value = attributes->propertyValue();
    // The variant must already hold the map type: value<StringStringMap>() on something that
    // cannot be converted would quietly give an empty map.
    QCOMPARE(value.userType(), qMetaTypeId<StringStringMap>());
    const StringStringMap expected{{QStringLiteral("a"), QStringLiteral("1")},
                                   {QStringLiteral("b"), QString()}};
    // The store adds its own attributes (the schema) to ours.
    const StringStringMap map = value.value<StringStringMap>();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(map.value(it.key(), QStringLiteral("<none>")), it.value());

    ReadItemPropertyJob* label = item.label();
    QVERIFY(label->exec());
    QCOMPARE(label->propertyValue().toString(), QStringLiteral("label"));

    GetSecretItemSecretJob* get = item.getSecret();
    QVERIFY(get->exec());
    QCOMPARE(get->secret().value().toByteArray(), secret);
    // gnome-keyring keeps no content type of its own: it answers "text/plain".
    QVERIFY(!get->secret().contentType().isEmpty());

    // An item that does not exist.
    get = SecretItem(path + QStringLiteral("9")).getSecret();
    // The SecretItem was a temporary and is gone by now, so the job has to carry what it needs by
    // itself.
    QVERIFY(!get->exec());
    QCOMPARE(get->error(), int(ServiceError));
    attributes = SecretItem(path + QStringLiteral("9")).attributes();
    QVERIFY(!attributes->exec());
    QVERIFY(!attributes->errorText().isEmpty());
}

void TestWrenSecrets::createsItems()
{
    const CollectionPtr collection = Collection::findCollection(
        QStringLiteral("Default"), QStringLiteral("default"), CreateCollection, QVariantMap(), 0);
    Secret secret;
    secret.setValue(QVariant(QByteArray("s3cr%t\nx")), QStringLiteral("text/plain"));
    const StringStringMap attributes{{QStringLiteral("protocol"), QStringLiteral("test")},
                                     {QStringLiteral("user"), QStringLiteral("zoë")}};
    CreateCollectionItemJob* create =
        collection->createItem(QStringLiteral("zoë@h/"), attributes, secret, ReplaceExistingItem);
    QVERIFY2(create->exec(), qPrintable(create->errorString()));
    const QString path = create->itemPath();
    // The item must lie below the collection the store itself calls its default, which shows that
    // "default" led there. The slash keeps out a collection whose path merely begins the same.
    QVERIFY(path.startsWith(m_store.defaultCollection() + QLatin1Char('/')));

    const QList<SecretsStore::Item> items = m_store.findItems(attributes);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.at(0).path, path);
    QCOMPARE(items.at(0).label, QStringLiteral("zoë@h/"));
    QCOMPARE(items.at(0).secret, QByteArray("s3cr%t\nx"));
    QCOMPARE(items.at(0).contentType, QStringLiteral("text/plain"));
    // libsecret's tool reads it back.
    QCOMPARE(m_store.lookupWithTool(attributes), QByteArray("s3cr%t\nx"));

    // A locked default collection: the store would have to ask for its
    // password and cannot, so nothing is stored.
    QVERIFY(m_store.lock(m_store.defaultCollection()));
    create = collection->createItem(QStringLiteral("x"), attributes, secret, ReplaceExistingItem);
    QVERIFY(!create->exec());
    // Either error will do, as long as the job fails and explains itself.
    QVERIFY(create->error() == PromptDismissed || create->error() == ServiceError);
    QVERIFY(!create->errorText().isEmpty());
}

void TestWrenSecrets::replacesOrKeepsItems()
{
    const CollectionPtr collection = Collection::findCollection(
        QStringLiteral("Default"), QStringLiteral("default"), CreateCollection, QVariantMap(), 0);
    const StringStringMap attributes{{QStringLiteral("protocol"), QStringLiteral("test")},
                                     {QStringLiteral("user"), QStringLiteral("u")}};
    // The steps build on each other: "one" is stored, "two" replaces it because the attributes are
    // equal, and "three" is added beside "two". The count is the number of matching items after
    // each step: 1, 1, 2.
    const struct
    {
        QByteArray value;
        CreateItemOption option;
        int count;
    } steps[] = {{"one", ReplaceExistingItem, 1},
                 {"two", ReplaceExistingItem, 1},
                 {"three", KeepExistingItems, 2}};
    for (const auto& step : steps) {
        Secret secret;
        secret.setValue(QVariant(step.value), QStringLiteral("text/plain"));
        CreateCollectionItemJob* create =
            collection->createItem(QStringLiteral("u"), attributes, secret, step.option);
        QVERIFY(create->exec());
        QCOMPARE(m_store.findItems(attributes).size(), step.count);
    }
    QList<QByteArray> secrets;
    for (const SecretsStore::Item& item : m_store.findItems(attributes))
        secrets << item.secret;
    // Sorted because the order of the search is not part of the test; "three" comes before "two"
    // as h sorts before w.
    std::sort(secrets.begin(), secrets.end());
    QCOMPARE(secrets, (QList<QByteArray>{"three", "two"}));
}

void TestWrenSecrets::missingCollection()
{
    // With OpenOnly an unknown collection is not created. findCollection() still returns an object
    // to work with, and the failure shows once the item job runs.
    const CollectionPtr collection = Collection::findCollection(
        QStringLiteral("Nothing"), QStringLiteral("nothing"), OpenOnly, QVariantMap(), 0);
    Secret secret;
    secret.setValue(QVariant(QByteArray("x")), QStringLiteral("text/plain"));
    CreateCollectionItemJob* create = collection->createItem(
        QStringLiteral("x"), {{QStringLiteral("k"), QStringLiteral("v")}}, secret,
        ReplaceExistingItem);
    QVERIFY(!create->exec());
    QCOMPARE(create->error(), int(NoSuchCollection));
    // The text must name the collection in the lower-case form given as second argument; the
    // comparison is case-sensitive, so "Nothing" would not do.
    QVERIFY(create->errorText().contains(QLatin1String("nothing")));
    // The item must not have landed in some other collection either.
    QVERIFY(m_store.findItems({{QStringLiteral("k"), QStringLiteral("v")}}).isEmpty());
}

void TestWrenSecrets::unlockWithoutPrompt()
{
    // Items whose collection is open again are reported unlocked at once.
    const QString path = storeLogin(QStringLiteral("alice"), "a");
    // The same SecretItem object is used before the lock and after the unlock, so its state has to
    // come from the store at the time of the job.
    const QList<SecretItemPtr> items{SecretItemPtr(new SecretItem(path))};
    auto* unlock = new UnlockItemsJob(items, 0);
    QVERIFY(unlock->exec());
    QCOMPARE(pathsOf(unlock->unlockedItems()), QStringList{path});

    QVERIFY(m_store.lock(m_store.defaultCollection()));
    // The test opens the collection with its password directly, so the job below finds it open and
    // needs no prompt.
    QVERIFY(m_store.unlock(m_store.defaultCollection(), "keyring-password"));
    unlock = new UnlockItemsJob(items, 0);
    QVERIFY(unlock->exec());
    QCOMPARE(pathsOf(unlock->unlockedItems()), QStringList{path});

    // An empty list is a success with nothing unlocked, not an error.
    unlock = new UnlockItemsJob({}, 0);
    QVERIFY(unlock->exec());
    QVERIFY(unlock->unlockedItems().isEmpty());
}

void TestWrenSecrets::unlockThatCannotBePrompted()
{
    // No prompter runs on the test's bus: the store cannot ask the user.
    const QString path = storeLogin(QStringLiteral("alice"), "a");
    QVERIFY(m_store.lock(m_store.defaultCollection()));
    auto* unlock = new UnlockItemsJob({SecretItemPtr(new SecretItem(path))}, 0);
    QVERIFY(!unlock->exec());
    // A prompt that cannot be shown ends like one the user closed.
    QVERIFY2(unlock->error() == PromptDismissed, qPrintable(unlock->errorText()));
    QVERIFY(!unlock->errorText().isEmpty());
    // The secret stays out of reach.
    GetSecretItemSecretJob* get = SecretItem(path).getSecret();
    QVERIFY(!get->exec());
}

void TestWrenSecrets::missingStore()
{
    // cleanup() will stop the store a second time, so stop() has to bear being called when nothing
    // runs.
    m_store.stop();
    auto* search = new SearchItemsJob({{QStringLiteral("protocol"), QStringLiteral("test")}});
    QVERIFY(!search->exec());
    QCOMPARE(search->error(), int(ServiceUnavailable));
    QVERIFY(!search->errorText().isEmpty());

    const CollectionPtr collection = Collection::findCollection(
        QStringLiteral("Default"), QStringLiteral("default"), CreateCollection, QVariantMap(), 0);
    CreateCollectionItemJob* create =
        collection->createItem(QStringLiteral("x"), {}, Secret(), ReplaceExistingItem);
    QVERIFY(!create->exec());
    QCOMPARE(create->error(), int(ServiceUnavailable));

    // No item can be stored without a store, so the path is made up; the job must fail before it
    // matters whether such an item exists.
    auto* unlock = new UnlockItemsJob(
        {SecretItemPtr(new SecretItem(QStringLiteral("/org/freedesktop/secrets/collection/login/1")))},
        0);
    QVERIFY(!unlock->exec());
    QCOMPARE(unlock->error(), int(ServiceUnavailable));
}

QTEST_GUILESS_MAIN(TestWrenSecrets)
#include "tst_wrensecrets.moc"
