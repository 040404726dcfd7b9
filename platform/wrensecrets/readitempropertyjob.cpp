/*
 * Reads one property of an item with a single asynchronous Properties.Get call and checks its type
 * before keeping it. The check depends on the property name: attributes must convert to a text map
 * and a label must be a string. An unacceptable value ends the job with ServiceError and leaves
 * the stored value invalid.
 */
#include "readitempropertyjob.h"

#include "secretsservice_p.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>

namespace WrenSecretsService {

ReadItemPropertyJob::ReadItemPropertyJob(const QString& itemPath, const QString& propertyName,
                                         QObject* parent)
    : KJob(parent)
    , m_itemPath(itemPath)
    , m_propertyName(propertyName)
{
}

void ReadItemPropertyJob::start()
{
    QTimer::singleShot(0, this, &ReadItemPropertyJob::read);
}

// An invalid QVariant until the job has succeeded.
QVariant ReadItemPropertyJob::propertyValue() const
{
    return m_value;
}

void ReadItemPropertyJob::read()
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, m_itemPath,
                                                       propertiesInterface, QStringLiteral("Get"));
    call << itemInterface << m_propertyName;
    whenAnswered(bus().asyncCall(call), this, [this](QDBusPendingCallWatcher* watcher) {
        QDBusPendingReply<QDBusVariant> reply = *watcher;
        // True for a failed call and also for an answer that is not a single variant.
        if (reply.isError()) {
            int code = 0;
            QString text;
            errorFromDBus(reply.error(), &code, &text);
            setError(code);
            setErrorText(text);
            emitResult();
            return;
        }
        const QVariant value = reply.value().variant();
        // Chooses by name, then by type. "Attributes" usually arrives as an undecoded
        // QDBusArgument and is converted to a map. For other names a QDBusArgument or string list
        // is refused, and so is a "Label" that is not a string. A boolean "Locked", for example,
        // reaches the last branch and is kept unchanged.
        if (m_propertyName == QLatin1String("Attributes")) {
            StringStringMap map;
            if (!stringMapFromVariant(value, &map)) {
                setError(ServiceError);
                setErrorText(badAnswerText());
                emitResult();
                return;
            }
            m_value = QVariant::fromValue(map);
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()
                   || value.userType() == QMetaType::QStringList
                   || (m_propertyName == QLatin1String("Label")
                       && value.userType() != QMetaType::QString)) {
            // Containers other than the attributes are not read here.
            setError(ServiceError);
            setErrorText(badAnswerText());
            emitResult();
            return;
        } else {
            m_value = value;
        }
        emitResult();
    });
}

} // namespace WrenSecretsService
