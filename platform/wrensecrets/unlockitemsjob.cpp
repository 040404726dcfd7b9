/*
 * Sends the store one Unlock call for all the items, runs the prompt named in its answer, and
 * matches the paths from both steps against the given items. Control passes from start through
 * unlock and its two nested callbacks to collect. The result list is filled only in collect, so
 * unlockedItems is empty before that and after an error.
 */
#include "unlockitemsjob.h"

#include "secretsservice_p.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QSet>
#include <QTimer>

namespace WrenSecretsService {

UnlockItemsJob::UnlockItemsJob(const QList<SecretItemPtr>& items, quintptr windowId,
                               QObject* parent)
    : KJob(parent)
    , m_items(items)
    , m_windowId(windowId)
{
}

void UnlockItemsJob::start()
{
    // Deferred to the event loop, so that even an empty list does not emit its result before start
    // has returned.
    QTimer::singleShot(0, this, &UnlockItemsJob::unlock);
}

QList<SecretItemPtr> UnlockItemsJob::unlockedItems() const
{
    return m_unlocked;
}

void UnlockItemsJob::unlock()
{
    if (m_items.isEmpty()) {
        emitResult();
        return;
    }
    ObjectPathList paths;
    for (const SecretItemPtr& item : qAsConst(m_items))
        paths.append(QDBusObjectPath(item->path()));
    QDBusMessage call = serviceCall(QStringLiteral("Unlock"));
    call << QVariant::fromValue(paths);
    whenAnswered(bus().asyncCall(call), this, [this](QDBusPendingCallWatcher* watcher) {
        QDBusPendingReply<ObjectPathList, QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            int code = 0;
            QString text;
            errorFromDBus(reply.error(), &code, &text);
            setError(code);
            setErrorText(text);
            emitResult();
            return;
        }
        QList<QString> unlocked;
        for (const QDBusObjectPath& path : reply.argumentAt<0>())
            unlocked.append(path.path());
        // The callback holds its own copy of the paths from the first answer, since the local list
        // ends with this handler.
        runPrompt(reply.argumentAt<1>(), m_windowId, this,
                  [this, unlocked](int error, const QString& text, const QVariant& result) {
                      if (error != 0) {
                          setError(error);
                          setErrorText(text);
                          emitResult();
                          return;
                      }
                      ObjectPathList more;
                      // An invalid result counts as no further paths; one that cannot be read
                      // fails the job, even if the first answer already named some.
                      if (result.isValid() && !objectPathsFromVariant(result, &more)) {
                          setError(ServiceError);
                          setErrorText(badAnswerText());
                          emitResult();
                          return;
                      }
                      QList<QString> all = unlocked;
                      for (const QDBusObjectPath& path : qAsConst(more))
                          all.append(path.path());
                      collect(all);
                  });
    });
}

void UnlockItemsJob::collect(const QList<QString>& unlockedPaths)
{
    // The store may answer with the items or with the collections that hold
    // them; only the items asked for are reported.
    const QSet<QString> unlocked(unlockedPaths.cbegin(), unlockedPaths.cend());
    // For an item at /c/login/7 the last slash is at 8, so an answer of /c/login covers it too.
    // Items without a match are left out and raise no error.
    for (const SecretItemPtr& item : qAsConst(m_items)) {
        const QString path = item->path();
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (unlocked.contains(path) || (slash > 0 && unlocked.contains(path.left(slash))))
            m_unlocked.append(item);
    }
    emitResult();
}

} // namespace WrenSecretsService
