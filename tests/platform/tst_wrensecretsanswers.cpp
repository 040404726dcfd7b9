// The secrets-store client given answers of the wrong form, or none, by a
// stand-in store on the test's bus: every job fails with an error and
// nothing crashes.

#include <getsecretitemsecretjob.h>
#include <readitempropertyjob.h>
#include <searchitemsjob.h>
#include <unlockitemsjob.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTest>
#include <QTimer>

using namespace WrenSecretsService;

namespace {

const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString promptPath = QStringLiteral("/org/freedesktop/secrets/prompt/p1");
const QString itemPath = QStringLiteral("/org/freedesktop/secrets/collection/c/1");

// Answers every call with what the current case gives.
class FakeStore : public QDBusVirtualObject
{
public:
    explicit FakeStore(const QDBusConnection& connection)
        : m_connection(connection)
    {
    }

    QString introspect(const QString&) const override { return QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QVariantList answer;
        if (member == QLatin1String("OpenSession")) {
            answer = {QVariant::fromValue(QDBusVariant(QString())),
                      QVariant::fromValue(QDBusObjectPath("/org/freedesktop/secrets/session/s"))};
        } else if (member == QLatin1String("Close")) {
        } else if (mode == "search as texts" && member == QLatin1String("SearchItems")) {
            answer = {QStringList{itemPath}, QStringList()};
        } else if (mode == "search one answer" && member == QLatin1String("SearchItems")) {
            answer = {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(itemPath)})};
        } else if (mode == "attributes of variants" && member == QLatin1String("Get")) {
            answer = {QVariant::fromValue(QDBusVariant(
                QVariantMap{{QStringLiteral("user"), QVariant::fromValue(QDBusVariant(1))}}))};
        } else if (mode == "attributes as number" && member == QLatin1String("Get")) {
            answer = {QVariant::fromValue(QDBusVariant(7))};
        } else if (mode == "label as list" && member == QLatin1String("Get")) {
            answer = {QVariant::fromValue(QDBusVariant(QStringList{QStringLiteral("x")}))};
        } else if (mode == "short secret" && member == QLatin1String("GetSecret")) {
            QDBusArgument secret;
            secret.beginStructure();
            secret << QDBusObjectPath("/") << QByteArray("x");
            secret.endStructure();
            answer = {QVariant::fromValue(secret)};
        } else if (mode == "secret as text" && member == QLatin1String("GetSecret")) {
            answer = {QStringLiteral("secret")};
        } else if (member == QLatin1String("Unlock")) {
            answer = {QVariant::fromValue(QList<QDBusObjectPath>()),
                      QVariant::fromValue(QDBusObjectPath(promptPath))};
        } else if (member == QLatin1String("Prompt")) {
            connection.send(message.createReply());
            if (mode == "prompt result of texts")
                complete(false, QVariant::fromValue(QDBusVariant(QStringList{itemPath})));
            else if (mode == "prompt dismissed")
                complete(true, QVariant::fromValue(QDBusVariant(QString())));
            else if (mode == "store leaves while asking")
                QTimer::singleShot(0, [this] { m_connection.unregisterService(name()); });
            return true;
        } else {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                     QStringLiteral("refused")));
            return true;
        }
        connection.send(message.createReply(answer));
        return true;
    }

    static QString name() { return QStringLiteral("org.freedesktop.secrets"); }

    QByteArray mode;

private:
    void complete(bool dismissed, const QVariant& result)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            promptPath, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
        signal << dismissed << result;
        m_connection.send(signal);
    }

    QDBusConnection m_connection;
};

} // namespace

class TestWrenSecretsAnswers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void badAnswers_data();
    void badAnswers();

private:
    QDBusConnection m_connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                                 QStringLiteral("fake store"));
    FakeStore* m_store = nullptr;
};

void TestWrenSecretsAnswers::initTestCase()
{
    QVERIFY(m_connection.isConnected());
    m_store = new FakeStore(m_connection);
    QVERIFY(m_connection.registerVirtualObject(QStringLiteral("/"), m_store,
                                               QDBusConnection::SubPath));
}

void TestWrenSecretsAnswers::init()
{
    if (!m_connection.interface()->isServiceRegistered(FakeStore::name()))
        QVERIFY(m_connection.registerService(FakeStore::name()));
}

void TestWrenSecretsAnswers::badAnswers_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<int>("error");

    QTest::newRow("search as texts") << QByteArray("search as texts") << QByteArray("search")
                                     << int(ServiceError);
    QTest::newRow("search one answer") << QByteArray("search one answer") << QByteArray("search")
                                       << int(ServiceError);
    QTest::newRow("search refused") << QByteArray("refuse") << QByteArray("search")
                                    << int(ServiceError);
    QTest::newRow("attributes of variants")
        << QByteArray("attributes of variants") << QByteArray("attributes") << int(ServiceError);
    QTest::newRow("attributes as number")
        << QByteArray("attributes as number") << QByteArray("attributes") << int(ServiceError);
    QTest::newRow("label as list") << QByteArray("label as list") << QByteArray("label")
                                   << int(ServiceError);
    QTest::newRow("short secret") << QByteArray("short secret") << QByteArray("secret")
                                  << int(ServiceError);
    QTest::newRow("secret as text") << QByteArray("secret as text") << QByteArray("secret")
                                    << int(ServiceError);
    QTest::newRow("prompt result of texts")
        << QByteArray("prompt result of texts") << QByteArray("unlock") << int(ServiceError);
    QTest::newRow("prompt dismissed") << QByteArray("prompt dismissed") << QByteArray("unlock")
                                      << int(PromptDismissed);
    QTest::newRow("store leaves while asking")
        << QByteArray("store leaves while asking") << QByteArray("unlock") << int(ServiceLost);
}

void TestWrenSecretsAnswers::badAnswers()
{
    QFETCH(QByteArray, mode);
    QFETCH(QByteArray, job);
    QFETCH(int, error);
    m_store->mode = mode;

    const SecretItem item(itemPath);
    KJob* run = nullptr;
    if (job == "search")
        run = new SearchItemsJob({{QStringLiteral("protocol"), QStringLiteral("smb")}});
    else if (job == "attributes")
        run = item.attributes();
    else if (job == "label")
        run = item.label();
    else if (job == "secret")
        run = item.getSecret();
    else
        run = new UnlockItemsJob({SecretItemPtr(new SecretItem(itemPath))}, 0);
    QVERIFY(!run->exec());
    QCOMPARE(run->error(), error);
    QVERIFY(!run->errorText().isEmpty());
}

QTEST_GUILESS_MAIN(TestWrenSecretsAnswers)
#include "tst_wrensecretsanswers.moc"
