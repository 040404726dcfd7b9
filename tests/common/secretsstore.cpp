/*
 * Runs a gnome-keyring-daemon on the session bus and works on its secrets, both by direct D-Bus
 * calls and through the secret-tool program. start() must succeed first; it returns once the
 * daemon owns its bus name and has a default collection, which the other methods then use or look
 * up. Methods that carry a secret over D-Bus open a plain session, wrap the value in a StoreSecret
 * and close the session again. The calls block, and failures come back as empty values or false.
 */
#include "secretsstore.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// The secret structure of the Secret Service interface, with the D-Bus signature (oayays). The
// order of the fields in the two operators below is the wire format.
struct StoreSecret
{
    QDBusObjectPath session;
    // Holds the cipher's parameters; stays empty here, as the sessions are plain.
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// The macro specialises a Qt template and must stand at global scope, which is why the unnamed
// namespace is closed and opened again around it.
Q_DECLARE_METATYPE(StoreSecret)

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const StoreSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// Must read the fields in the order in which the operator above writes them.
const QDBusArgument& operator>>(const QDBusArgument& argument, StoreSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

const QString service = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
// The daemon's own interface, which takes a password in the call where the standard one would
// prompt the user.
const QString internalInterface =
    QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");

void registerTypes()
{
    // The initialiser of a static local runs once, so calling this before each message costs next
    // to nothing. Without the registration QtDBus cannot marshal these types.
    static const bool done = [] {
        qDBusRegisterMetaType<StoreSecret>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        return true;
    }();
    Q_UNUSED(done)
}

// Blocks until the reply or the bus timeout. A failure is returned as a message of another type,
// so callers check it with ok() before they read arguments.
QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments)
{
    registerTypes();
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message);
}

bool ok(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Asks for the "plain" algorithm, under which secrets cross the bus unencrypted. The reply holds
// the algorithm's output and then the session path, hence index 1. An empty path means failure.
QDBusObjectPath openSession()
{
    const QDBusMessage reply =
        call(servicePath, serviceInterface, QStringLiteral("OpenSession"),
             {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    if (!ok(reply) || reply.arguments().size() != 2)
        return QDBusObjectPath();
    return reply.arguments().at(1).value<QDBusObjectPath>();
}

// Does nothing for an empty path, so callers may pass on the result of a failed openSession().
void closeSession(const QDBusObjectPath& session)
{
    if (!session.path().isEmpty())
        call(session.path(), QStringLiteral("org.freedesktop.Secret.Session"),
             QStringLiteral("Close"), {});
}

StoreSecret plainSecret(const QDBusObjectPath& session, const QByteArray& value,
                        const QString& contentType)
{
    StoreSecret secret;
    secret.session = session;
    secret.value = value;
    secret.contentType = contentType;
    return secret;
}

// Get wraps its value in a D-Bus variant, which is unpacked here. On failure the result is an
// invalid QVariant, which callers see as an empty string or false.
QVariant property(const QString& path, const QString& interface, const QString& name)
{
    const QDBusMessage reply =
        call(path, propertiesInterface, QStringLiteral("Get"), {interface, name});
    if (!ok(reply) || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

// Gives key and value in turn, as secret-tool expects them: {"a": "1", "b": "2"} becomes a 1 b 2.
QStringList toolArguments(const QMap<QString, QString>& attributes)
{
    QStringList arguments;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        arguments << it.key() << it.value();
    return arguments;
}

} // namespace

namespace MarlinTest {

SecretsStore::SecretsStore() = default;

SecretsStore::~SecretsStore()
{
    stop();
}

bool SecretsStore::isRunning() const
{
    return m_daemon.state() != QProcess::NotRunning;
}

// Goes through three waits of up to 10 seconds each: for the process, for its bus name and for its
// default collection. A failure in the last two stops the daemon again; each failure leaves its
// reason in m_error.
bool SecretsStore::start(const QByteArray& loginPassword)
{
    registerTypes();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_error = QStringLiteral("no session bus");
        return false;
    }
    // Set up before the daemon starts, so that its registration cannot slip by unnoticed.
    QDBusServiceWatcher watcher(service, bus, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);

    const QString control = qEnvironmentVariable("XDG_RUNTIME_DIR", QDir::tempPath())
        + QStringLiteral("/keyring");
    QDir().mkpath(control);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    m_daemon.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                    QStringLiteral("--components=secrets"),
                    QStringLiteral("--control-directory=") + control});
    if (!m_daemon.waitForStarted(10000)) {
        m_error = QStringLiteral("gnome-keyring-daemon did not start: ") + m_daemon.errorString();
        return false;
    }
    // The password of the login keyring goes on its input, never on its
    // command line.
    m_daemon.write(loginPassword);
    // The end of input tells the daemon that the password is complete.
    m_daemon.closeWriteChannel();

    // The name may already be taken by now, and then no further signal would come; so ask first
    // and wait only if it is not.
    if (!bus.interface()->isServiceRegistered(service) && !registered.wait(10000)) {
        m_error = QStringLiteral("the keyring daemon did not take its bus name: ")
            + QString::fromLocal8Bit(m_daemon.readAll());
        stop();
        return false;
    }
    // The bus name can appear before the login keyring does. Until then defaultCollection()
    // answers "/", so it is polled every 20 ms.
    QElapsedTimer timer;
    timer.start();
    while (defaultCollection() == QLatin1String("/")) {
        if (timer.elapsed() > 10000) {
            m_error = QStringLiteral("the keyring daemon made no login keyring");
            stop();
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// Harmless when nothing runs, so start() and the destructor can both call it. The daemon gets 10
// seconds to end by itself before it is killed.
void SecretsStore::stop()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusServiceWatcher watcher(service, bus, QDBusServiceWatcher::WatchForUnregistration);
    QSignalSpy unregistered(&watcher, &QDBusServiceWatcher::serviceUnregistered);
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    // The bus may notice the end of the process a little later. Waiting for that keeps a following
    // start() from taking the old registration for that of its new daemon.
    if (bus.interface()->isServiceRegistered(service))
        unregistered.wait(5000);
}

// Answers "/" both when no collection has the alias and when the call fails, so a caller cannot
// tell the two apart.
QString SecretsStore::defaultCollection() const
{
    const QDBusMessage reply =
        call(servicePath, serviceInterface, QStringLiteral("ReadAlias"), {QStringLiteral("default")});
    if (!ok(reply) || reply.arguments().isEmpty())
        return QStringLiteral("/");
    return reply.arguments().at(0).value<QDBusObjectPath>().path();
}

// Returns the path of the item, or a null string when no session opens or the call fails.
QString SecretsStore::storeItem(const QString& label, const Attributes& attributes,
                                const QByteArray& secret, const QString& contentType,
                                const QString& collection)
{
    const QString target = collection.isEmpty() ? defaultCollection() : collection;
    const QDBusObjectPath session = openSession();
    if (session.path().isEmpty())
        return QString();
    QVariantMap properties;
    properties.insert(itemInterface + QLatin1String(".Label"), label);
    properties.insert(itemInterface + QLatin1String(".Attributes"), QVariant::fromValue(attributes));
    // The final true asks the service to replace an item with the same attributes instead of
    // adding a second one.
    const QDBusMessage reply =
        call(target, QStringLiteral("org.freedesktop.Secret.Collection"),
             QStringLiteral("CreateItem"),
             {properties, QVariant::fromValue(plainSecret(session, secret, contentType)), true});
    // Closed before the reply is checked, so that a failed call does not leave the session open.
    closeSession(session);
    if (!ok(reply) || reply.arguments().size() != 2)
        return QString();
    return reply.arguments().at(0).value<QDBusObjectPath>().path();
}

QList<SecretsStore::Item> SecretsStore::findItems(const Attributes& attributes) const
{
    QList<Item> items;
    const QDBusMessage reply = call(servicePath, serviceInterface, QStringLiteral("SearchItems"),
                                    {QVariant::fromValue(attributes)});
    if (!ok(reply) || reply.arguments().size() != 2)
        return items;
    const QDBusObjectPath session = openSession();
    // SearchItems answers with two lists, unlocked items first and locked ones second, so the
    // index doubles as the locked flag.
    for (int locked = 0; locked < 2; ++locked) {
        QList<QDBusObjectPath> paths;
        // QtDBus delivers compound values as a QDBusArgument, which has to be streamed into the
        // real type.
        reply.arguments().at(locked).value<QDBusArgument>() >> paths;
        for (const QDBusObjectPath& path : qAsConst(paths)) {
            Item item;
            item.path = path.path();
            item.label = property(item.path, itemInterface, QStringLiteral("Label")).toString();
            property(item.path, itemInterface, QStringLiteral("Attributes"))
                    .value<QDBusArgument>()
                >> item.attributes;
            // A locked item does not give out its secret, so it is listed with label and
            // attributes only. An unlocked one whose secret cannot be read is listed the same way.
            if (!locked) {
                const QDBusMessage secret = call(item.path, itemInterface,
                                                 QStringLiteral("GetSecret"),
                                                 {QVariant::fromValue(session)});
                if (ok(secret) && !secret.arguments().isEmpty()) {
                    StoreSecret value;
                    secret.arguments().at(0).value<QDBusArgument>() >> value;
                    item.secret = value.value;
                    item.contentType = value.contentType;
                }
            }
            items.append(item);
        }
    }
    closeSession(session);
    return items;
}

bool SecretsStore::lock(const QString& collection)
{
    const QDBusMessage reply =
        call(servicePath, serviceInterface, QStringLiteral("Lock"),
             {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)})});
    // A reply alone does not prove that the collection is locked, as the service may answer with a
    // prompt instead; the Locked property is read back to make sure.
    return ok(reply) && property(collection, QStringLiteral("org.freedesktop.Secret.Collection"),
                                 QStringLiteral("Locked"))
                            .toBool();
}

// Unlike lock(), takes the reply itself as the result and does not read the property back.
bool SecretsStore::unlock(const QString& collection, const QByteArray& password)
{
    const QDBusObjectPath session = openSession();
    const QDBusMessage reply =
        call(servicePath, internalInterface, QStringLiteral("UnlockWithMasterPassword"),
             {QVariant::fromValue(QDBusObjectPath(collection)),
              QVariant::fromValue(plainSecret(session, password, QStringLiteral("text/plain")))});
    closeSession(session);
    return ok(reply);
}

// Returns the new collection's path, which lock(), unlock() and storeItem() accept, or a null
// string on failure.
QString SecretsStore::createCollection(const QString& label, const QByteArray& password)
{
    const QDBusObjectPath session = openSession();
    QVariantMap properties;
    properties.insert(QStringLiteral("org.freedesktop.Secret.Collection.Label"), label);
    const QDBusMessage reply =
        call(servicePath, internalInterface, QStringLiteral("CreateWithMasterPassword"),
             {properties,
              QVariant::fromValue(plainSecret(session, password, QStringLiteral("text/plain")))});
    closeSession(session);
    if (!ok(reply) || reply.arguments().isEmpty())
        return QString();
    return reply.arguments().at(0).value<QDBusObjectPath>().path();
}

// Stores through a separate client program, which always writes to standard input what must not
// show on a command line. False covers a tool that is missing, fails or takes over 20 seconds.
bool SecretsStore::storeWithTool(const QString& label, const Attributes& attributes,
                                 const QByteArray& secret)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("store"), QStringLiteral("--label=") + label}
                   + toolArguments(attributes));
    if (!tool.waitForStarted(10000))
        return false;
    tool.write(secret);
    // secret-tool reads the secret up to the end of its input and would wait on without this.
    tool.closeWriteChannel();
    return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit
        && tool.exitCode() == 0;
}

// A null result means that the tool failed or found nothing; an empty but non-null one means an
// item with an empty secret. Check with isNull(), not isEmpty().
QByteArray SecretsStore::lookupWithTool(const Attributes& attributes) const
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("lookup")} + toolArguments(attributes));
    // Also false when the tool could not be started, so no separate wait for the start is needed.
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0)
        return QByteArray();
    const QByteArray out = tool.readAllStandardOutput();
    // Found, but maybe empty: not null.
    return out.isNull() ? QByteArray("") : out;
}

} // namespace MarlinTest
