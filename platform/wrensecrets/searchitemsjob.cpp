/*
 * Sends the attribute map to the store's SearchItems call and turns the two path lists of the
 * answer into item handles. One handler deals with both outcomes and emits the result once; after
 * an error both lists stay empty.
 */
#include "searchitemsjob.h"

#include "secretsservice_p.h"

#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QTimer>

namespace WrenSecretsService {

SearchItemsJob::SearchItemsJob(const StringStringMap& attributes, QObject* parent)
    : KJob(parent)
    , m_attributes(attributes)
{
}

void SearchItemsJob::start()
{
    QTimer::singleShot(0, this, &SearchItemsJob::search);
}

QList<SecretItemPtr> SearchItemsJob::unlockedItems() const
{
    return m_unlocked;
}

QList<SecretItemPtr> SearchItemsJob::lockedItems() const
{
    return m_locked;
}

// Makes one new SecretItem per path, in the store's order. Each is owned by its shared pointer and
// is freed with the last handle.
static QList<SecretItemPtr> itemsOf(const ObjectPathList& paths)
{
    QList<SecretItemPtr> items;
    items.reserve(paths.size());
    for (const QDBusObjectPath& path : paths)
        items.append(SecretItemPtr(new SecretItem(path.path())));
    return items;
}

void SearchItemsJob::search()
{
    QDBusMessage call = serviceCall(QStringLiteral("SearchItems"));
    call << QVariant::fromValue(m_attributes);
    whenAnswered(bus().asyncCall(call), this, [this](QDBusPendingCallWatcher* watcher) {
        QDBusPendingReply<ObjectPathList, ObjectPathList> reply = *watcher;
        if (reply.isError()) {
            int code = 0;
            QString text;
            errorFromDBus(reply.error(), &code, &text);
            setError(code);
            setErrorText(text);
        } else {
            // The order is fixed by the call's answer: unlocked items first, locked ones second.
            // Swapping the two would offer locked items as readable.
            m_unlocked = itemsOf(reply.argumentAt<0>());
            m_locked = itemsOf(reply.argumentAt<1>());
        }
        emitResult();
    });
}

} // namespace WrenSecretsService
