/*
 * Fetches the secret of one item in two asynchronous steps: read opens a session, and its handler
 * calls GetSecret on the item with that session. The session is closed as soon as the answer
 * arrives, then the value and content type are copied into m_secret and the result is emitted.
 * Failures of either step go through fail.
 */
#include "getsecretitemsecretjob.h"

#include "secretsservice_p.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QTimer>

namespace WrenSecretsService {

GetSecretItemSecretJob::GetSecretItemSecretJob(const QString& itemPath, QObject* parent)
    : KJob(parent)
    , m_itemPath(itemPath)
{
}

void GetSecretItemSecretJob::start()
{
    QTimer::singleShot(0, this, &GetSecretItemSecretJob::read);
}

// Holds a default Secret until the job has succeeded, so check error() first.
Secret GetSecretItemSecretJob::secret() const
{
    return m_secret;
}

void GetSecretItemSecretJob::fail(int code, const QString& text)
{
    setError(code);
    setErrorText(text);
    emitResult();
}

void GetSecretItemSecretJob::read()
{
    openSession(this, [this](int error, const QString& errorText, const QDBusObjectPath& session) {
        if (error != 0) {
            fail(error, errorText);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(serviceName, m_itemPath, itemInterface,
                                                           QStringLiteral("GetSecret"));
        call << QVariant::fromValue(session);
        whenAnswered(bus().asyncCall(call), this, [this, session](QDBusPendingCallWatcher* watcher) {
            // Comes before the error check, so the session is released whether or not the secret
            // could be read.
            closeSession(session);
            QDBusPendingReply<DBusSecret> reply = *watcher;
            // Covers a failed call as well as an answer of the wrong signature, which
            // errorFromDBus maps to ServiceError.
            if (reply.isError()) {
                int code = 0;
                QString text;
                errorFromDBus(reply.error(), &code, &text);
                fail(code, text);
                return;
            }
            const DBusSecret secret = reply.value();
            m_secret.setValue(QVariant(secret.value), secret.contentType);
            emitResult();
        });
    });
}

} // namespace WrenSecretsService
