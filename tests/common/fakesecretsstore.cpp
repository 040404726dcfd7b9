/*
 * Plays the secrets service on a connection of its own: a virtual object at "/" receives the calls
 * for all paths below it, and handleMessage() builds each answer from the items the test has
 * filled in. Unlocking takes two calls: Unlock remembers the paths and names a prompt, and Prompt
 * then ends in the way the test chose. The malformed setting swaps one method's answer for one of
 * another type, while the rest stay well formed.
 */
#include "fakesecretsstore.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.secrets");
const QString promptPath = QStringLiteral("/org/freedesktop/secrets/prompt/p1");

// Cuts off the last element of the path: ".../collection/c/1" becomes ".../collection/c".
QString collectionOf(const QString& item)
{
    return item.left(item.lastIndexOf(QLatin1Char('/')));
}

// Wraps the paths as a list of object paths, "ao" on the bus. A QStringList would go out as "as",
// which the malformed answers use on purpose.
QVariant pathList(const QStringList& paths)
{
    QList<QDBusObjectPath> list;
    for (const QString& path : paths)
        list << QDBusObjectPath(path);
    return QVariant::fromValue(list);
}

} // namespace

namespace MarlinTest {

FakeSecretsStore::FakeSecretsStore()
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("fake secrets store")))
{
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    // The attributes go out as "a{ss}", and Qt D-Bus can only marshal this map inside a variant
    // once its type is registered.
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

FakeSecretsStore::~FakeSecretsStore()
{
    stop();
    m_connection.unregisterObject(QStringLiteral("/"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake secrets store"));
}

bool FakeSecretsStore::start()
{
    if (!m_connection.isConnected())
        return false;
    // stop() gives up the name but leaves the object in place, so a later start() must not
    // register it again and only takes the name back.
    if (!m_started
        && !m_connection.registerVirtualObject(QStringLiteral("/"), this,
                                               QDBusConnection::SubPath))
        return false;
    m_started = true;
    // Also true when the name has an owner already, as on a second start() without a stop()
    // between.
    return m_connection.interface()->isServiceRegistered(serviceName)
        || m_connection.registerService(serviceName);
}

void FakeSecretsStore::stop()
{
    m_connection.unregisterService(serviceName);
}

QString FakeSecretsStore::introspect(const QString&) const
{
    return QString();
}

// Sends the signal that ends a prompt; the result travels inside a variant, so its type may differ
// from one ending to the next.
void FakeSecretsStore::complete(const QString& prompt, bool dismissed, const QVariant& result)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        prompt, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
    signal << dismissed << QVariant::fromValue(QDBusVariant(result));
    m_connection.send(signal);
}

bool FakeSecretsStore::handleMessage(const QDBusMessage& message,
                                     const QDBusConnection& connection)
{
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    QString method = member;
    // Get carries the interface and then the property's name. Reading Attributes is therefore
    // recorded, and compared with malformed, as "Attributes" and not as "Get".
    if (member == QLatin1String("Get"))
        method = arguments.value(1).toString();
    // Sessions are closed without waiting: their closing is not recorded.
    if (member != QLatin1String("Close"))
        calls << method;
    const bool wrong = method == malformed;
    auto fail = [&](const QString& name) {
        connection.send(message.createErrorReply(name, QStringLiteral("refused")));
        return true;
    };

    QVariantList answer;
    if (member == QLatin1String("OpenSession")) {
        answer = {QVariant::fromValue(QDBusVariant(QString())),
                  QVariant::fromValue(QDBusObjectPath("/org/freedesktop/secrets/session/s"))};
    } else if (member == QLatin1String("Close")) {
    } else if (member == QLatin1String("SearchItems")) {
        QMap<QString, QString> query;
        arguments.value(0).value<QDBusArgument>() >> query;
        QStringList unlocked;
        QStringList locked;
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            // An item matches when it has every attribute of the query with the same value;
            // further attributes of its own do not matter. The query {user: a} finds an item
            // {user: a, server: b}, and an empty query finds all items.
            bool match = true;
            for (auto q = query.cbegin(); q != query.cend() && match; ++q)
                match = it->attributes.contains(q.key()) && it->attributes.value(q.key()) == q.value();
            if (match)
                (it->locked ? locked : unlocked) << it.key();
        }
        if (wrong)
            answer = {unlocked, locked}; // texts, not object paths
        else
            answer = {pathList(unlocked), pathList(locked)};
    } else if (member == QLatin1String("Get")) {
        const auto item = items.constFind(message.path());
        if (item == items.cend())
            return fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
        // A map of variants holding a number, where the attributes should be a map of texts and
        // the label a text.
        if (wrong)
            answer = {QVariant::fromValue(QDBusVariant(QVariantMap{
                {QStringLiteral("user"), QVariant::fromValue(QDBusVariant(1))}}))};
        else if (method == QLatin1String("Attributes"))
            answer = {QVariant::fromValue(QDBusVariant(QVariant::fromValue(item->attributes)))};
        else
            answer = {QVariant::fromValue(QDBusVariant(QStringLiteral("label")))};
    } else if (member == QLatin1String("GetSecret")) {
        const auto item = items.constFind(message.path());
        if (item == items.cend())
            return fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"));
        if (item->locked)
            return fail(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
        // The secret is the structure "(oayays)": session, parameters, value and content type. The
        // malformed one ends after the parameters, as "(oay)".
        QDBusArgument secret;
        secret.beginStructure();
        secret << QDBusObjectPath("/org/freedesktop/secrets/session/s") << QByteArray();
        if (!wrong)
            secret << item->secret << QStringLiteral("text/plain");
        secret.endStructure();
        answer = {QVariant::fromValue(secret)};
    } else if (member == QLatin1String("Unlock")) {
        QList<QDBusObjectPath> asked;
        arguments.value(0).value<QDBusArgument>() >> asked;
        // Nothing is reported as unlocked yet; the paths wait here for the Prompt call. A further
        // Unlock replaces them.
        m_unlocking.clear();
        for (const QDBusObjectPath& path : asked)
            m_unlocking << path.path();
        answer = {pathList({}), QVariant::fromValue(QDBusObjectPath(promptPath))};
    } else if (member == QLatin1String("Prompt")) {
        // The call itself gets an empty reply first; the outcome follows in the Completed signal.
        // This branch returns on its own, since the reply at the end would be a second one.
        connection.send(message.createReply());
        const QString path = message.path();
        switch (prompt) {
        case PromptUnlocksItems:
        case PromptUnlocksCollections: {
            QStringList done;
            for (const QString& item : qAsConst(m_unlocking)) {
                // operator[] would add an item for an unknown path, hence the check; the path is
                // still listed as done.
                if (items.contains(item))
                    items[item].locked = false;
                done << (prompt == PromptUnlocksItems ? item : collectionOf(item));
            }
            if (wrong)
                complete(path, false, done); // texts, not object paths
            else
                complete(path, false, pathList(done));
            break;
        }
        case PromptDismissed:
            complete(path, true, QString());
            break;
        case PromptLeaves:
            // Leaves the bus from the event loop, after this handler has returned, and no
            // Completed signal follows.
            QTimer::singleShot(0, [this] { stop(); });
            break;
        }
        return true;
    } else {
        return fail(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    }
    connection.send(message.createReply(answer));
    return true;
}

} // namespace MarlinTest
