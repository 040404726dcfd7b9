#pragma once

#include "entrylist.h"
#include "runtime/fopid.h"
#include "runtime/fops.h"
#include "runtime/itemidentity.h"
#include "runtime/treereader.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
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
    // Tells the item from the others while it is recorded.
    quint64 serial = 0;
};

// A result's record, by the item that holds it.
struct RecordAt
{
    quint64 serial = 0;
    int result = 0;
};

// A node that the history follows, as found before a step: its kind, and
// what it holds (TreeReader::Node::content); none for a folder that was
// still the one the operation made while not all in it was as it left it.
struct CarriedNode
{
    quint32 kind = 0;
    QByteArray content;
};

// A node of a copy or creation, or a tree of them, that one of the
// history's own steps (a rename, move, trash or restore the user asked
// for, or an undo's move back) takes from where it is: found, before the
// request went out, as the operation left it, change time included, or as
// such a step left it elsewhere.
struct Carried
{
    // Where the operation left it, and the record that holds it there.
    QByteArray home;
    RecordAt record;
    // It and each node in it found so, by the path below it ("" for it).
    QHash<QByteArray, CarriedNode> nodes;
    // Of one a step left away from home: its state there then.
    QByteArray state;
    // Where the step puts it, where the request says (a restore, a move
    // back).
    QByteArray to;
};

// The nodes one step carries, by their paths before it.
struct CarryingStep
{
    FOps::OperationType type = FOps::UnknownOperation;
    QHash<QByteArray, Carried> nodes;
};

// The results of the records, by path: item and result indexes.
using ResultPlaces = QHash<QByteArray, QVector<QPair<int, int>>>;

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
    // Before a rename, move, trash or restore goes out: which of its items
    // the records of copies and creations still hold as they left them.
    void itemsLeaving(const Marlin::FOpId& id, Marlin::FOps::OperationType type, const Marlin::EntryList& items);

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
    // A rename gives what it renames a new change time, and a trash or
    // restore across file systems makes it anew; an edit made before or
    // between such steps, with the times put back, shows in the change
    // time alone. So the records of copies and creations follow a node
    // only through the history's own steps, and only while it is, each
    // time one is requested, as the operation or the step before left it.
    ResultPlaces resultPlaces();
    // Whether the node at path, read now, is one to follow (Carried);
    // places: resultPlaces().
    bool carries(const QByteArray& path, const ResultPlaces& places, Carried* carried);
    // A step that carried nodes ended.
    void stepEnded(const FOpId& id, int result, const EntryList& entries);
    // What is at path after a step took the node there: followed on while
    // it holds what the node held; back at its home, the records take it
    // as it is now.
    void arrived(const QByteArray& path, const Carried& carried);

    void finishGroup(const PendingGroup& group);
    void startGroup(const UndoItem& item, const QVector<FOpId>& ids,
                    const QMap<QString, int>& sentPairs = QMap<QString, int>(),
                    const LeftInPlace& left = LeftInPlace(), const UndoItem& original = UndoItem());

    QVector<UndoItem> m_undoItems;
    QVector<UndoItem> m_redoItems;
    QMap<FOpId, int> m_pendingOperations;
    QMap<int, PendingGroup> m_pendingGroups;
    int m_nextGroup = 0;
    quint64 m_nextSerial = 1;
    // The steps under way that carry nodes, and the nodes they left away
    // from home, by where they are.
    QMap<FOpId, CarryingStep> m_carrying;
    QHash<QByteArray, Carried> m_away;
};

} // namespace Marlin
