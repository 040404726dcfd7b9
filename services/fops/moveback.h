#pragma once

#include "runtime/itemidentity.h"
#include "runtime/movebackitem.h"

#include <QCoreApplication>
#include <QString>

#include <sys/types.h>

namespace Marlin {

class Copier;

// The undo's move or rename of one item back to where it came from,
// checked where it is done: both folders are reached without a link and
// held, and the item is compared with what the operation left just before
// the one rename that moves it. Into a folder only the user can write, what
// arrived is compared once more, and anything but the item (a swap made
// between the check and the rename) goes back where it came from. Across
// file systems the item is copied from the descriptor it was checked by
// while it stays where the user sees it; only once the copy is whole and
// durable under its name does the source go, and only while it is still
// that item. A note in the user's state folder (MoveBackJournal) names
// what is hidden meanwhile, for recover() after a crash.
class MoveBack
{
    Q_DECLARE_TR_FUNCTIONS(Marlin::MoveBack)

public:
    // The request's result codes.
    enum Result {
        Done = 0,
        Failed = -1,
        // Left in place: not the item the operation left, or its folder
        // is another one now.
        ItemChanged = MoveBackItem::ItemChanged,
        // Left in place: the folder it goes back to changed.
        BackChanged = MoveBackItem::BackChanged,
        // Nothing is at its place any longer.
        ItemGone = MoveBackItem::ItemGone,
        // Not a result: rename() cannot move it, copyAcross() may.
        AcrossFileSystems = 1,
    };

    explicit MoveBack(const MoveBackItem& item);
    ~MoveBack();
    MoveBack(const MoveBack&) = delete;
    MoveBack& operator=(const MoveBack&) = delete;

    // Checks and moves by one rename.
    Result rename();
    // After rename() answered AcrossFileSystems: the copy and the removal
    // of the source. Meant for a worker thread.
    Result copyAcross();

    // What move backs that never ended (killed, or a power cut) left, by
    // their notes: a partial copy goes, and of a source already copied
    // whole what the copy holds; what stays of a source goes back where it
    // was, shown. Notes of a running service are left alone. Meant for a
    // worker thread at the start of the service.
    static void recover();

    // Why it failed, for the user; empty unless Failed.
    QString failure() const { return m_failure; }
    bool isFolder() const { return m_folder; }
    QByteArray sourcePath() const;
    QByteArray targetPath() const;

private:
    // Whether only this user can write the folder it goes back to, and
    // every folder on the way is the user's likewise or root's.
    bool backIsPrivate() const;
    // What is at name in folder is not to stay there: back to the folder
    // the item came from, under a free name beside its own when that is
    // taken.
    void putBack(int folder, const QByteArray& name);
    // The same into the folder to, under base or a free name beside it.
    void putBack(int folder, const QByteArray& name, int to, const QByteArray& base);
    // After the copy is in place: the source, opened as source, goes by
    // way of a folder of the service's own, own, beside it.
    Result removeSource(int own, Copier& copier, int source, const ItemIdentity& copy);
    // The copy in place is taken away again while it is still the one
    // of that identity.
    void withdraw(const ItemIdentity& copy);
    // What a move back of this item that never ended left; false when
    // anything of it stays hidden, so that its note stays too.
    bool clearLeftovers(const ItemIdentity& copy);
    Result failed(int error);

    const MoveBackItem m_item;
    int m_from = -1;
    int m_back = -1;
    // The item as checked just before the rename.
    ItemIdentity m_checked;
    bool m_folder = false;
    // Across file systems: the name of the copy while it is made, and of
    // the folder of the service's own beside the source.
    QByteArray m_hidden;
    QString m_failure;
};

} // namespace Marlin
