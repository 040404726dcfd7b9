#pragma once

#include "clients/vfsserviceinterface.h"

#include <QDBusMetaType>
#include <QDBusReply>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>
#include <QWeakPointer>

#include <functional>
#include <utility>

namespace Marlin {

// The calls of the proxies: each takes a strong reference to the shared
// interface for its duration and, when the interface is gone (the VFS object
// is being torn down), sends nothing and answers the type's default. The call
// blocks the calling thread until the reply; any D-Bus error gives the
// default as well.
template<typename R, typename... Args>
R callService(const QWeakPointer<VFSServiceInterface>& interface, const QString& method,
              const Args&... args)
{
    const QSharedPointer<VFSServiceInterface> strong = interface.toStrongRef();
    if (!strong)
        return R();
    const QDBusReply<R> reply =
        strong->call(QDBus::AutoDetect, method, QVariant::fromValue(args)...);
    return reply.isValid() ? reply.value() : R();
}

// The same for methods whose reply the proxy does not read.
template<typename... Args>
void callServiceIgnoringReply(const QWeakPointer<VFSServiceInterface>& interface,
                              const QString& method, const Args&... args)
{
    if (const QSharedPointer<VFSServiceInterface> strong = interface.toStrongRef())
        strong->call(QDBus::AutoDetect, method, QVariant::fromValue(args)...);
}

// Starts a call without waiting for, or reading, its reply.
template<typename... Args>
void callServiceAsync(const QWeakPointer<VFSServiceInterface>& interface, const QString& method,
                      const Args&... args)
{
    if (const QSharedPointer<VFSServiceInterface> strong = interface.toStrongRef())
        strong->asyncCall(method, QVariant::fromValue(args)...);
}

// The D-Bus signature of the registered types, for connecting signals.
template<typename... Types>
QString dbusSignature()
{
    QString signature;
    for (const int type : {qMetaTypeId<Types>()...})
        signature += QLatin1String(QDBusMetaType::typeToSignature(type));
    return signature;
}

// The id for a new user place: one above the highest id of the list, and at
// least the first user id (system places below it never lower the result).
template<typename List>
int nextFreeId(const List& places, int firstUserId)
{
    int highest = firstUserId - 1;
    for (const auto& place : places)
        highest = qMax(highest, place.id());
    return highest + 1;
}

// A proxy's copy of one list of the VFS service: filled by the first read,
// then kept current by the service's signals, which arrive on the proxy's
// thread while listing threads read it.
//
// The lock is never held during a D-Bus call. Inside the VFS service's own
// process a call to the service from a pool thread is served by the
// application thread; if that thread waited for the lock meanwhile, neither
// would go on. So the first fill calls the service unlocked, and changes
// reported while such a fill runs are kept and applied to its result, since
// the reply may have been sent before them: the same order in which a fill
// on the proxy's own thread would see them.
template<typename T>
class ProxyCache
{
public:
    using Change = std::function<void(T&)>;

    // The cached value; the first call fills it with what fetch() returns,
    // whatever that is. Concurrent first calls may each fetch; the first
    // result stored wins.
    template<typename Fetch>
    T get(Fetch fetch)
    {
        {
            QMutexLocker lock(&m_mutex);
            if (m_filled)
                return m_value;
            ++m_fetching;
        }
        T fetched = fetch();
        QMutexLocker lock(&m_mutex);
        --m_fetching;
        if (!m_filled) {
            m_value = std::move(fetched);
            m_filled = true;
            for (const Change& change : qAsConst(m_pending))
                change(m_value);
            m_pending.clear();
        }
        return m_value;
    }

    // Applies a change that the service reported: now to a filled cache
    // (returns true), later to the result of a fill that is running, and not
    // at all otherwise (the first fill reads everything).
    bool update(const Change& change) { return update(change, change); }

    // As above, with now run only on a filled cache and later kept for a
    // running fill.
    template<typename Now>
    bool update(Now&& now, const Change& later)
    {
        QMutexLocker lock(&m_mutex);
        if (m_filled) {
            now(m_value);
            return true;
        }
        if (m_fetching > 0)
            m_pending.append(later);
        return false;
    }

    // Applies a change made by this process itself, filled or not; a fill
    // that is running applies it to its result as well.
    void modify(const Change& change)
    {
        QMutexLocker lock(&m_mutex);
        change(m_value);
        if (!m_filled && m_fetching > 0)
            m_pending.append(change);
    }

    // Runs read(value, filled) under the lock, without filling.
    template<typename Read>
    auto peek(Read read) const
    {
        QMutexLocker lock(&m_mutex);
        return read(static_cast<const T&>(m_value), m_filled);
    }

private:
    mutable QMutex m_mutex;
    T m_value{};
    bool m_filled = false;
    int m_fetching = 0;
    QVector<Change> m_pending;
};

} // namespace Marlin
