#pragma once

#include "entrylist.h"
#include "fopid.h"
#include "fops.h"

#include <QMap>
#include <QObject>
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
    // ended.
    struct PendingGroup
    {
        UndoItem item;
        int running = 0;
    };

    void finishGroup(const UndoItem& item);
    void startGroup(const UndoItem& item, const QVector<FOpId>& ids);

    QVector<UndoItem> m_undoItems;
    QVector<UndoItem> m_redoItems;
    QMap<FOpId, int> m_pendingOperations;
    QMap<int, PendingGroup> m_pendingGroups;
    int m_nextGroup = 0;
};

} // namespace Marlin
