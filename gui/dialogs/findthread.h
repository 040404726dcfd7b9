#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlingui_export.h"
#include "runtime/thread.h"

#include <QList>

#include <memory>

namespace Marlin {

class EntryMatchValidator;
class FindThreadPrivate;

// The find dialog's worker: walks the entries below a start entry at the
// lowest priority, tests each name against a Unix wildcard pattern and the
// validators of the criteria pages, and hands the matches over in batches.
// The object lives on the GUI thread: the walk queues a delivery there as
// soon as a match is pending, and what it finds meanwhile goes with the
// next one, so that batches follow the GUI thread's pace; the walk waits
// only while a large batch is undelivered.
// Connect to the signals queued: matchedEntries is emitted under the batch
// lock, also from the worker thread for the last batch.
class MARLINGUI_EXPORT FindThread : public Thread
{
    Q_OBJECT
public:
    explicit FindThread(QObject* parent = nullptr);
    // Stops the walk first.
    ~FindThread() override;

    // Ends a running search, forgets the validators and the count, and sets
    // up the next walk. The quota is only kept.
    void setSearchOptions(const QString& pattern, bool caseSensitive, const Entry& start,
                          bool subdirs, bool archives, bool hidden, int quota);
    // Takes ownership; they are asked in this order.
    void setValidators(const QList<EntryMatchValidator*>& validators);
    void launch();
    // Returns once the walk has ended; what it had found is delivered first.
    void stopSearch();

    int foundCount() const;
    int quota() const;
    // Whether the last pattern given can match anything at all.
    bool isPatternValid() const;

Q_SIGNALS:
    // The entry being examined: the first of a walk, then at most one every
    // 50 ms.
    void enumeratedEntry(Marlin::Entry entry);
    void matchedEntries(Marlin::EntryList entries);
    void quotaSuspend();

public Q_SLOTS:
    void flushMatchedEntries();

protected:
    void run() override;

private:
    friend class FindThreadPrivate;
    std::unique_ptr<FindThreadPrivate> d;
};

} // namespace Marlin
