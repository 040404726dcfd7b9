#pragma once

#include "models/entryenumerator.h"
#include "dialogs/findthread.h"

#include <QMutex>
#include <QRegExp>
#include <QWaitCondition>

#include <atomic>

namespace Marlin {

class FindThreadPrivate
{
public:
    static FindThreadPrivate* get(FindThread* thread) { return thread->d.get(); }

    // For tests: how many matches may wait before the walk does, and
    // whether only an explicit flush delivers them.
    void setBatchLimit(int limit) { batchLimit = limit; }
    void holdDeliveries(bool hold) { held = hold; }

    void resetSearch();
    // Queues a delivery unless one is queued; under the batch lock.
    void askDelivery();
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
    // Bounds the dialog's work on one batch, and what the walk runs ahead
    // of it.
    int batchLimit = 4096;
    EntryList batch;
    // A delivery is queued for the GUI thread and has not run yet; set
    // under the batch lock.
    std::atomic<bool> deliveryPosted{false};
    bool held = false;
    QMutex batchMutex;
    QWaitCondition batchCondition;
};

} // namespace Marlin
