#pragma once

#include "entrylist.h"
#include "fopid.h"
#include "fops.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QVariantMap>
#include <QVector>

namespace Marlin {

// One recorded operation: its kind, the entries its end delivered and the
// arguments the file-operation client kept for it.
struct UndoItem
{
    FOps::OperationType type = FOps::UnknownOperation;
    EntryList resultEntries;
    QVariantMap args;
    // For what a copy or a creation made: each result's state when the
    // operation ended, by resultEntries' index (see resultState()). An
    // undo removes only results still in that state.
    QVector<QByteArray> resultStates;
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
    // The results of a copy or creation that changed since it ended are
    // left alone, and the user is told; the item keeps the others.
    UndoItem withoutChanged(const UndoItem& item, bool* anyChanged);

    void finishGroup(const PendingGroup& group);
    void startGroup(const UndoItem& item, const QVector<FOpId>& ids);

    QVector<UndoItem> m_undoItems;
    QVector<UndoItem> m_redoItems;
    QMap<FOpId, int> m_pendingOperations;
    QMap<int, PendingGroup> m_pendingGroups;
    int m_nextGroup = 0;
};

} // namespace Marlin
