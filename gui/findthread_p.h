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
    bool matchesAsciiName(QStringView name) const;
    bool matchesValidators(const Entry& entry);

    // The common shapes of a pattern are tested without the expression.
    enum class NameTest { Expression, Any, Nothing, Equals, StartsWith, EndsWith, Contains };
    void setPattern(const QString& text, Qt::CaseSensitivity sensitivity);

    FindThread* q = nullptr;
    QRegExp pattern;
    NameTest nameTest = NameTest::Nothing;
    QString literal;
    // The literal folded, when it is all ASCII: ASCII names are then tested
    // without Unicode case folding.
    QByteArray asciiFolded;
    Qt::CaseSensitivity sensitivity = Qt::CaseInsensitive;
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
