#pragma once

#include "entrylist.h"
#include "runtime/fopid.h"
#include "runtime/fops.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QVariantMap>
#include <QVector>

#include <future>

namespace Marlin {

// A part of a copy's result that holds what the copy did not make (a
// folder merged into, a conflict skipped): one of the copy's own files or
// folders, removed by itself, or something that was there before, which
// stays.
struct ResultPart
{
    // Below the result, bytes as on disk.
    QByteArray path;
    // The part's state when the operation ended; empty for what the copy
    // did not make.
    QByteArray state;
};

// What a copy or a creation left in one result when it ended.
struct ResultRecord
{
    // The state of the whole result (device, inode, mode, size and
    // modification time of it and of everything in it); empty when nothing
    // was there.
    QByteArray state;
    // Everything in the result is the operation's own. Otherwise only the
    // parts are.
    bool whole = true;
    QVector<ResultPart> parts;
};

using ResultRecords = QVector<ResultRecord>;

// One recorded operation: its kind, the entries its end delivered and the
// arguments the file-operation client kept for it.
struct UndoItem
{
    FOps::OperationType type = FOps::UnknownOperation;
    EntryList resultEntries;
    QVariantMap args;
    // For what a copy or a creation made: each result's record, by
    // resultEntries' index. An undo removes only what is the operation's
    // own and still as it was when the operation ended.
    ResultRecords records;
    // Valid while the records of a large tree are taken off the GUI
    // thread; they replace records once ready.
    std::shared_future<ResultRecords> recording;
};

// The one history of undoable file operations of the process, shared by
// every undo manager: with a view, a tree and a places panel each having a
// manager, one operation must be undone once, and the undo's own
// operations must not be recorded as new ones.
class UndoHistory : public QObject
{
    Q_OBJECT
public:
    // The process's history while any manager holds it.
    static QSharedPointer<UndoHistory> acquire();
    ~UndoHistory() override;

    // Newest items' kinds; UnknownOperation for an empty stack.
    FOps::OperationType newestUndo() const;
    FOps::OperationType newestRedo() const;

    void undo();
    void redo();

Q_SIGNALS:
    void changed();

private Q_SLOTS:
    void operationFinished(const Marlin::FOpId& id, int result, const Marlin::EntryList& entries,
                           Marlin::FOps::OperationType type, const QVariantMap& args);

private:
    UndoHistory();

    // The operations one undo started; the item moves on when all have
    // ended, by what the service answered.
    struct PendingGroup
    {
        UndoItem item;
        int running = 0;
        // Some operation was answered with anything but a refusal.
        bool answered = false;
        // A rename that the service made.
        bool renamed = false;
        // The (old, new) pairs of a move, by the index of the old entry,
        // that the service moved back.
        QSet<int> movedBack;
    };

    void noteAnswer(PendingGroup& group, int result, const EntryList& entries);
    // What an undo of a copy or creation removes: the operation's own
    // results and parts, as they were when it ended. What changed since or
    // was there before stays, and the user is told.
    UndoItem removable(UndoItem item, bool* anyLeft);

    void finishGroup(const PendingGroup& group);
    void startGroup(const UndoItem& item, const QVector<FOpId>& ids);

    QVector<UndoItem> m_undoItems;
    QVector<UndoItem> m_redoItems;
    QMap<FOpId, int> m_pendingOperations;
    QMap<int, PendingGroup> m_pendingGroups;
    int m_nextGroup = 0;
};

} // namespace Marlin
