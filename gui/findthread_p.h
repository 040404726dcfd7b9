#pragma once

#include "entryenumerator.h"
#include "findthread.h"

#include <QMutex>
#include <QRegExp>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>

namespace Marlin {

class FindThreadPrivate
{
public:
    static FindThreadPrivate* get(FindThread* thread) { return thread->d.get(); }

    // For tests: how many matches may wait before the walk does, and the
    // delivery tick.
    void setBatchLimit(int limit) { batchLimit = limit; }
    void setFlushInterval(int milliseconds) { flushTimer->setInterval(milliseconds); }

    void resetSearch();
    bool matchesName(const Entry& entry);
    bool matchesValidators(const Entry& entry);

    FindThread* q = nullptr;
    QRegExp pattern;
    EntryEnumerator enumerator;
    QList<EntryMatchValidator*> validators;
    std::atomic<bool> stop{true};
    std::atomic<int> found{0};
    int quota = -1;
    QTimer* flushTimer = nullptr;
    int batchLimit = 10000;
    EntryList batch;
    QMutex batchMutex;
    QWaitCondition batchCondition;
};

} // namespace Marlin
