#pragma once

#include "secretsservice.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QList>
#include <QObject>
#include <QVariant>

#include <functional>

class QDBusArgument;
class QDBusMessage;
class QDBusServiceWatcher;

namespace WrenSecretsService {

extern const QString serviceName;
extern const QString servicePath;
extern const QString serviceInterface;
extern const QString collectionInterface;
extern const QString itemInterface;
extern const QString promptInterface;
extern const QString propertiesInterface;

// The store's secret as it travels: (session, parameters, value, content type).
struct DBusSecret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

typedef QList<QDBusObjectPath> ObjectPathList;

QDBusArgument& operator<<(QDBusArgument& argument, const DBusSecret& secret);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusSecret& secret);

QDBusConnection bus();
QDBusMessage serviceCall(const QString& method);
// A call to the store itself, answered by the given slot-like function with
// the finished watcher (which is deleted afterwards); context ends it.
template <typename F>
void whenAnswered(const QDBusPendingCall& call, QObject* context, F function)
{
    auto* watcher = new QDBusPendingCallWatcher(call, context);
    // A call on a connection that never reached a bus is born finished with
    // an error, and its watcher never signals: answer it from the event loop.
    if (watcher->isFinished() && watcher->isError()) {
        QMetaObject::invokeMethod(
            watcher,
            [watcher, function] {
                watcher->deleteLater();
                function(watcher);
            },
            Qt::QueuedConnection);
        return;
    }
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, function](QDBusPendingCallWatcher*) {
                         watcher->deleteLater();
                         function(watcher);
                     });
}

// The job error for a failed call.
void errorFromDBus(const QDBusError& error, int* code, QString* text);
// The text of an answer of the wrong form.
QString badAnswerText();

// A list of object paths from a variant that carries one (a QDBusArgument of
// signature "ao" or a list already); false when it carries something else.
bool objectPathsFromVariant(const QVariant& value, ObjectPathList* paths);
// A text map from a variant that carries "a{ss}"; false otherwise.
bool stringMapFromVariant(const QVariant& value, StringStringMap* map);

QString windowIdText(quintptr windowId);

// Runs one prompt of the store: asks it to show the prompt for the window
// and waits for its Completed signal. "/" needs no prompt and completes at
// once with an invalid result.
class PromptRunner : public QObject
{
    Q_OBJECT
public:
    PromptRunner(const QDBusObjectPath& prompt, quintptr windowId, QObject* parent);
    void start();

Q_SIGNALS:
    // error is 0 on success; result is the prompt's result variant.
    void finished(int error, const QString& errorText, const QVariant& result);

private Q_SLOTS:
    void completed(bool dismissed, const QDBusVariant& result);

private:
    void finish(int error, const QString& errorText, const QVariant& result);

    QDBusObjectPath m_prompt;
    quintptr m_windowId;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_done = false;
};

// Runs the prompt for path and calls function(error, errorText, result).
template <typename F>
void runPrompt(const QDBusObjectPath& prompt, quintptr windowId, QObject* context, F function)
{
    auto* runner = new PromptRunner(prompt, windowId, context);
    QObject::connect(runner, &PromptRunner::finished, context,
                     [runner, function](int error, const QString& text, const QVariant& result) {
                         runner->deleteLater();
                         function(error, text, result);
                     });
    runner->start();
}

// Opens a "plain" session and calls function(error, errorText, session).
void openSession(QObject* context,
                 const std::function<void(int, const QString&, const QDBusObjectPath&)>& function);
void closeSession(const QDBusObjectPath& session);

} // namespace WrenSecretsService

Q_DECLARE_METATYPE(WrenSecretsService::DBusSecret)
