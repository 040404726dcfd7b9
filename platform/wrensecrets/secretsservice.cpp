/*
 * Holds the D-Bus groundwork that the jobs share: type registration, message building, error
 * translation, checked decoding of variants, prompts and sessions. Calls go out through bus(),
 * which registers the custom types first. PromptRunner joins the several ways a prompt can end
 * into one finished signal. openSession and closeSession bracket the calls that carry a secret.
 */
#include "secretsservice_p.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace WrenSecretsService {

// serviceName is the destination of the calls and also the name PromptRunner watches for the
// store's disappearance.
const QString serviceName = QStringLiteral("org.freedesktop.secrets");
const QString servicePath = QStringLiteral("/org/freedesktop/secrets");
const QString serviceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString collectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString itemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString promptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

void registerTypes()
{
    // The initialiser of a static local runs once, even with several threads, so later calls cost
    // almost nothing.
    static const bool registered = [] {
        qRegisterMetaType<StringStringMap>("WrenSecretsService::StringStringMap");
        qDBusRegisterMetaType<StringStringMap>();
        qDBusRegisterMetaType<DBusSecret>();
        qDBusRegisterMetaType<ObjectPathList>();
        return true;
    }();
    Q_UNUSED(registered)
}

// The field order is the wire format, signature (oayays). Qt derives the type's signature from
// this operator, so a changed order would no longer match the store's secrets.
QDBusArgument& operator<<(QDBusArgument& argument, const DBusSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

// Must read the fields in exactly the order the other operator writes them.
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// Registering here means that the custom types are known before a message is marshalled on the
// returned connection.
QDBusConnection bus()
{
    registerTypes();
    return QDBusConnection::sessionBus();
}

QDBusMessage serviceCall(const QString& method)
{
    return QDBusMessage::createMethodCall(serviceName, servicePath, serviceInterface, method);
}

// Sorts errors into two codes: those that mean the store cannot be reached or does not reply give
// ServiceUnavailable, the rest give ServiceError. For example, NoReply gives the first and
// AccessDenied the second. Both outputs are written in either case and must not be null. The
// error's name stands in when it has no message.
void errorFromDBus(const QDBusError& error, int* code, QString* text)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        *code = ServiceUnavailable;
        *text = QCoreApplication::translate("WrenSecretsService",
                                            "The secrets store is not available: %1")
                    .arg(error.message().isEmpty() ? error.name() : error.message());
        return;
    default:
        break;
    }
    *code = ServiceError;
    *text = QCoreApplication::translate("WrenSecretsService", "The secrets store failed: %1")
                .arg(error.message().isEmpty() ? error.name() : error.message());
}

QString badAnswerText()
{
    return QCoreApplication::translate("WrenSecretsService",
                                       "The secrets store gave an answer of the wrong form");
}

// Accepts a list that is already decoded or a raw argument still to be read. On false, the output
// is left untouched.
bool objectPathsFromVariant(const QVariant& value, ObjectPathList* paths)
{
    if (value.userType() == qMetaTypeId<ObjectPathList>()) {
        *paths = value.value<ObjectPathList>();
        return true;
    }
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return false;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // Checked before extraction, because reading an argument as the wrong type does not report
    // failure. An "as" list of plain strings is refused here, for example.
    if (argument.currentSignature() != QLatin1String("ao"))
        return false;
    argument >> *paths;
    return true;
}

// Works like objectPathsFromVariant, for text maps. An "a{sv}" map is refused and leaves the
// output untouched.
bool stringMapFromVariant(const QVariant& value, StringStringMap* map)
{
    if (value.userType() == qMetaTypeId<StringStringMap>()) {
        *map = value.value<StringStringMap>();
        return true;
    }
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return false;
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{ss}"))
        return false;
    argument >> *map;
    return true;
}

// Zero stands for no window and gives an empty text; other ids are written in decimal, so 255
// becomes "255".
QString windowIdText(quintptr windowId)
{
    return windowId == 0 ? QString() : QString::number(windowId);
}

PromptRunner::PromptRunner(const QDBusObjectPath& prompt, quintptr windowId, QObject* parent)
    : QObject(parent)
    , m_prompt(prompt)
    , m_windowId(windowId)
{
}

// Connect to finished before calling this: for "/" the signal is emitted before start returns, and
// a later connection would miss it.
void PromptRunner::start()
{
    if (m_prompt.path() == QLatin1String("/")) {
        finish(0, QString(), QVariant());
        return;
    }
    QDBusConnection connection = bus();
    // The store may vanish while the user is being asked; the request then
    // fails instead of waiting for ever.
    m_watcher = new QDBusServiceWatcher(serviceName, connection,
                                        QDBusServiceWatcher::WatchForUnregistration, this);
    // The error is ServiceLost, which lets callers tell a store that vanished during a prompt from
    // one that could not be reached.
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        finish(ServiceLost,
               QCoreApplication::translate("WrenSecretsService",
                                           "The secrets store went away while asking"),
               QVariant());
    });
    // Subscribed before Prompt is called, so a Completed signal that follows at once is not
    // missed.
    connection.connect(serviceName, m_prompt.path(), promptInterface, QStringLiteral("Completed"),
                       this, SLOT(completed(bool, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, m_prompt.path(),
                                                       promptInterface, QStringLiteral("Prompt"));
    call << windowIdText(m_windowId);
    // A successful answer only means that the prompt was started, so nothing is done for it; the
    // outcome comes through completed. An error ends the run here, as no Completed signal can be
    // expected.
    whenAnswered(connection.asyncCall(call), this, [this](QDBusPendingCallWatcher* watcher) {
        if (watcher->isError()) {
            int code = 0;
            QString text;
            errorFromDBus(watcher->error(), &code, &text);
            finish(code, text, QVariant());
        }
    });
}

// Called through the D-Bus signal connection, which looks the slot up by its text signature; the
// parameter types must stay in step with the SLOT strings in start and finish.
void PromptRunner::completed(bool dismissed, const QDBusVariant& result)
{
    if (dismissed) {
        finish(PromptDismissed,
               QCoreApplication::translate("WrenSecretsService",
                                           "The secrets store's request was refused"),
               QVariant());
        return;
    }
    finish(0, QString(), result.variant());
}

void PromptRunner::finish(int error, const QString& errorText, const QVariant& result)
{
    // The lost store, a failed Prompt call and the Completed signal can each arrive here, even one
    // after another. The first one wins, so finished is emitted only once.
    if (m_done)
        return;
    m_done = true;
    // The arguments must equal those used to connect, or the subscription stays. For "/" there was
    // none, and the call just returns false.
    bus().disconnect(serviceName, m_prompt.path(), promptInterface, QStringLiteral("Completed"),
                     this, SLOT(completed(bool, QDBusVariant)));
    Q_EMIT finished(error, errorText, result);
}

// The function is copied into the handler because the reference may be gone when the answer
// arrives. It gets error 0 and the session path, or an error and an empty path. If context is
// destroyed first, it is not called.
void openSession(QObject* context,
                 const std::function<void(int, const QString&, const QDBusObjectPath&)>& function)
{
    QDBusMessage call = serviceCall(QStringLiteral("OpenSession"));
    // The second argument is wrapped in QDBusVariant because the call expects a variant there, not
    // a bare string.
    call << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    whenAnswered(bus().asyncCall(call), context, [function](QDBusPendingCallWatcher* watcher) {
        QDBusPendingReply<QDBusVariant, QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            int code = 0;
            QString text;
            errorFromDBus(reply.error(), &code, &text);
            function(code, text, QDBusObjectPath());
            return;
        }
        // Only the session path, the second argument, is passed on.
        function(0, QString(), reply.argumentAt<1>());
    });
}

// Sends Close without waiting for the answer, so a failure goes unnoticed. An empty path or "/"
// names no session and is skipped.
void closeSession(const QDBusObjectPath& session)
{
    if (session.path().isEmpty() || session.path() == QLatin1String("/"))
        return;
    bus().asyncCall(QDBusMessage::createMethodCall(serviceName, session.path(),
                                                   QStringLiteral("org.freedesktop.Secret.Session"),
                                                   QStringLiteral("Close")));
}

} // namespace WrenSecretsService
