#pragma once

#include "entrylist.h"
#include "runtime/fopid.h"
#include "runtime/fops.h"
#include "runtime/itemidentity.h"
#include "runtime/treereader.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <future>

namespace Marlin {

using ResultPart = TreeReader::Part;

// A folder as the undo of a move or rename reaches it again: its path when
// the operation ended, with no link in it, and its device and inode then.
struct FolderRecord
{
    QByteArray path;
    quint64 device = 0;
    quint64 inode = 0;
};

// What an operation left in one result when it ended.
struct ResultRecord
{
    // Of a copy or creation, the state of the whole result (device, inode,
    // mode, size and modification time of it and of everything in it, and
    // a file's change time). Empty when nothing was there.
    QByteArray state;
    // The same but for the result's own change time, which the history's
    // own rename back of it changes (followRenamed).
    QByteArray apartFromChange;
    // What the result was, with its kind; null when nothing was there. Of a
    // result that is not all the copy's own, none: its parts get theirs,
    // and their folders, when the undo finds them as they were.
    ItemIdentity identity;
    // Everything in the result is the operation's own. Otherwise only the
    // parts are.
    bool whole = true;
    QVector<ResultPart> parts;
    // Of a copy, each node of the result that the copy made (the result
    // itself where all of it is), with its state and what it was, what is
    // in a folder before the folder: where a part changed since, the undo
    // takes back what in it is still as the copy left it.
    QVector<TreeReader::OwnNode> own;
    // A folder the copy made, sent to go once the undo has taken back
    // what in it is the copy's: removed only while it is empty.
    bool emptied = false;
    // The folder the result is in; of a move or rename also the one it
    // goes back to: the nearest one left where the move removed the
    // folders it came from, which are then made again below it.
    FolderRecord folder;
    FolderRecord back;
    QByteArray backFolders;
    // Of a move, a folder it made for the items of a folder that kept
    // something, or that it did not finish: it goes, once what went
    // back has left it empty.
    bool madeFolder = false;
};

using ResultRecords = QVector<ResultRecord>;

// What an undo left in place, by why: the paths it looked for them at.
struct LeftInPlace
{
    // Not what the operation left.
    QStringList changed;
    // There before the copy.
    QStringList before;
    // Nothing at its place any longer.
    QStringList gone;
    // The folder it goes back to is not the one it came from.
    QStringList backChanged;

    bool isEmpty() const { return changed.isEmpty() && before.isEmpty() && gone.isEmpty() && backChanged.isEmpty(); }
};

// One recorded operation: its kind, the entries its end delivered and the
// arguments the file-operation client kept for it.
struct UndoItem
{
    FOps::OperationType type = FOps::UnknownOperation;
    EntryList resultEntries;
    QVariantMap args;
    // Each result's record, by resultEntries' index (of a move or rename,
    // the new entries'). An undo removes only what is the operation's own
    // and still as it was when the operation ended, and moves back only
    // what is still the item it left (or the user's own of its kind saved
    // under its name since), between the folders it left.
    ResultRecords records;
    // Valid while the records of a large tree are taken off the GUI
    // thread; they replace records once ready.
    std::shared_future<ResultRecords> recording;
    // An undo of this copy took nothing back, as what it found had changed
    // since: it stays to be undone once more, the user may have put back
    // what they changed.
    bool retried = false;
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
        // The (old, new) pairs of a move or rename, by the index of the
        // old entry, that the service moved back, and those it left in
        // place.
        QSet<int> movedBack;
        QSet<int> leftPairs;
        // The index of each pair by the stamp of its request.
        QMap<QString, int> sentPairs;
        // What was left in place, told when the last request has ended.
        LeftInPlace left;
        // Of a copy, the item as it was before the undo: it stays to be
        // undone where the undo took nothing back.
        UndoItem original;
    };

    void noteAnswer(PendingGroup& group, const FOpId& id, int result);
    // The results the service's removal left in place: named in the note,
    // and taken out of the group's item.
    void noteLeft(PendingGroup& group, const EntryList& left);
    // What an undo of a copy or creation removes: the operation's own
    // results and parts, as they were when it ended; of a copy whose result
    // changed, each part of it the user did not change, and a folder it
    // made once they leave it empty. What changed since or was there before
    // stays, and the user is told.
    UndoItem removable(const UndoItem& item, LeftInPlace* left);
    // Moves or renames back what is still as the operation left it: each
    // item checked before it is sent, and by the service where it acts,
    // with the record sent along; the rest stays, and the user is told.
    void moveBack(const UndoItem& item);

    // After the service moved an item back to where it came from: across
    // file systems it arrived there as a copy, new nodes for the item and
    // everything in it, and what went back as the item may be the user's
    // own node that took its name since (an editor's save). The records of
    // older operations that named it, or something in it, at that place
    // name what arrived from now on, as far as that is the user's own and
    // goes back as what they recorded.
    void followMovedBack(const ResultRecord& moved, const QByteArray& backName);
    // After the service moved items back by a rename, or restored them
    // from the trash, to paths: the rename changed each node's change
    // time, and nothing else of it. The records of copies and creations
    // that hold such a node as the operation left it but for that time
    // take the time it has now; a node changed in anything else, or a new
    // node, stays changed for them.
    void followRenamed(const QVector<QByteArray>& paths);
    // The same for the node at path in the index-th result of item, which
    // holds it.
    void followRenamedIn(UndoItem* item, int index, const QByteArray& path);

    void finishGroup(const PendingGroup& group);
    void startGroup(const UndoItem& item, const QVector<FOpId>& ids,
                    const QMap<QString, int>& sentPairs = QMap<QString, int>(),
                    const LeftInPlace& left = LeftInPlace(), const UndoItem& original = UndoItem());

    QVector<UndoItem> m_undoItems;
    QVector<UndoItem> m_redoItems;
    QMap<FOpId, int> m_pendingOperations;
    QMap<int, PendingGroup> m_pendingGroups;
    int m_nextGroup = 0;
};

} // namespace Marlin
