#pragma once

#include "models/propertyenumerator.h"
#include "models/propertyholdertable_p.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>

#include <functional>

namespace Marlin {

class MARLINCORE_EXPORT PropertyEnumeratorPrivate
{
public:
    QList<PropsPlugin*> plugins;
    QList<EntryPropertyRequest> requests;
    QList<EntryPropertyRequest> updates;
    QFutureWatcher<EntryPropertyRequest>* watcher = nullptr;
    // Milliseconds of the flush clock's time base, and the last restart.
    std::function<qint64()> now;
    qint64 flushStart = 0;
    PropertyHolderTable holders;
    // Most recently released first.
    PropertyDataHolder* idleFirst = nullptr;
    PropertyDataHolder* idleLast = nullptr;
    int idleCount = 0;
    QTimer* releaseTimer = nullptr;
    bool busy = false;
    int processing = 0;
    bool showLinkEmblem = true;
    bool showPropertyEmblems = true;

    // Work on other threads that writes holders already in use (a large
    // listing prepared aside): one of them taken meanwhile is handed out
    // only once that work has ended.
    QList<QFuture<void>> asideWork;
    void addAsideWork(const QFuture<void>& work);
    void waitForAsideWork();

    void restartFlushClock() { flushStart = now(); }
    bool flushClockExpired(qint64 ms) const { return now() - flushStart > ms; }
    void prependIdle(PropertyDataHolder* holder);
    void unlinkIdle(PropertyDataHolder* holder);

    // For tests: the flush clock reads clock instead of the monotonic clock.
    static void setFlushClock(PropertyEnumerator* enumerator, std::function<qint64()> clock);
    static PropertyEnumeratorPrivate* get(PropertyEnumerator* enumerator)
    {
        return enumerator->d.get();
    }
};

} // namespace Marlin
