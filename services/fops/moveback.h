#pragma once

#include "runtime/itemidentity.h"
#include "runtime/movebackitem.h"

#include <QCoreApplication>
#include <QString>

#include <sys/types.h>

namespace Marlin {

// The undo's move or rename of one item back to where it came from,
// checked where it is done: both folders are reached without a link and
// held, and the item is compared with what the operation left just before
// the one rename that moves it. Into a folder only the user can write, what
// arrived is compared once more, and anything but the item (a swap made
// between the check and the rename) goes back where it came from. Across
// file systems the item is copied from the descriptor it was checked by,
// and the source is deleted only while it is still that item.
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
    // copyAcross() with a folder of its own, own, beside the item.
    Result copyFrom(int own);
    Result failed(int error);

    const MoveBackItem m_item;
    int m_from = -1;
    int m_back = -1;
    // The item as checked just before the rename.
    ItemIdentity m_checked;
    bool m_folder = false;
    QString m_failure;
};

} // namespace Marlin
