#pragma once

#include "runtime/itemidentity.h"
#include "runtime/movebackitem.h"

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <functional>

#include <sys/types.h>

struct stat;

namespace Marlin {

class Copier;
class Descriptor;

// The undo's move or rename of one item back to where it came from,
// checked where it is done: both folders are reached without a link and
// held, and the item is compared with what the operation left just before
// the one rename that moves it. Into a folder only the user can write, what
// arrived is compared once more, and anything but the item (a swap made
// between the check and the rename) goes back where it came from.
//
// Across file systems the item is copied from the descriptor it was checked
// by while it stays where the user sees it, in the order of a move job: the
// copy is made in the folder it goes back to under a hidden name that only
// the user may enter, every file and folder of it synced, named with one
// rename that replaces nothing and checked there, and given its mode and
// times; only then does the source go, through the descriptors the copy
// read it by and as far as it is still what was copied. A note in the
// user's state folder (MoveBackJournal) names the hidden copy while it
// exists, for recover() after a kill or a power cut; nothing of the source
// is ever hidden.
//
// A folder goes back onto FAT or exFAT served by a FUSE driver in steps, as
// the move job goes there: those drivers cannot rename without replacing
// (RENAME_NOREPLACE), and fusefat renames a folder without what is in it.
// The folder is made under its name, each item in it goes back by a move
// back of its own, and the source folder goes once empty. A kill at any
// step leaves every file whole in one place or the other.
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
        // Left in place, the partial copy taken away: the user cancelled.
        Cancelled = MoveBackItem::Cancelled,
        // Not results: rename() cannot move it, complete() may: by a copy,
        // or, for a folder where renames cannot refuse to replace, in steps.
        AcrossFileSystems = 1,
        InSteps = 2,
    };

    // What complete() tells the job it runs for, and asks it.
    struct Progress
    {
        // The bytes to copy, measured before the copy.
        std::function<void(qulonglong)> measured;
        // Bytes that reached the copy since the last call.
        std::function<void(qulonglong)> copied;
        // Asked between the steps of the copy: waits while the job is
        // suspended; false once it is cancelled.
        std::function<bool()> goOn;
        // The hidden copy was made, empty, as the note of the move back
        // has it: what the job notes of it for the next start, durable
        // before anything goes into it and so before it gets its name. 0,
        // or the error that ends the move back.
        std::function<int(const ItemIdentity& copy)> copyMade;
    };

    // A folder that rename() made again on the way (the move had removed
    // it): the folder it is in, by its path, device and inode, its name
    // there, and what it was once made.
    struct MadeFolder
    {
        QByteArray folder;
        quint64 folderDevice = 0;
        quint64 folderInode = 0;
        QByteArray name;
        ItemIdentity identity;
    };

    explicit MoveBack(const MoveBackItem& item);
    ~MoveBack();
    MoveBack(const MoveBack&) = delete;
    MoveBack& operator=(const MoveBack&) = delete;

    // Checks and moves by one rename.
    Result rename();
    // After rename() answered AcrossFileSystems or InSteps: the copy and
    // the removal of the source, or the move in steps. Meant for a worker
    // thread; progress's functions are called on it.
    Result complete(const Progress& progress);
    // After rename() answered AcrossFileSystems or InSteps: the bytes
    // complete() would copy, measured through the item as rename() checked
    // and holds it; 0 once goOn answers false. Meant for a worker thread.
    qulonglong measure(const std::function<bool()>& goOn) const;

    // The folders made again by rename(), the outermost first, with those
    // that an earlier check of the same item made (adoptMadeFolders()).
    const QList<MadeFolder>& madeFolders() const { return m_made; }
    void adoptMadeFolders(const QList<MadeFolder>& made) { m_made = made + m_made; }
    // Where the item did not go back into them: the folders made again
    // go, the innermost first, each while it is still the one made, empty
    // and the user's, so that a folder something came back into, or that
    // the user put anything in, stays.
    static void removeMadeFolders(const QList<MadeFolder>& made);

    // What the move back of one note, left by a service that never ended
    // (killed, or a power cut), left: a hidden copy goes while it is still
    // the one the note names and nobody else could enter it; a copy found
    // in place that never got its mode gets it; anything else stays. On
    // FAT and exFAT, which number their items anew once the kernel forgets
    // them, the copy is known by what the disk keeps. The note goes once
    // its copy is gone or is surely not the one made, and stays while its
    // folder cannot be reached. Notes of a running service are left alone.
    // Meant for a worker thread at the start of the service.
    static void recover(const QByteArray& note);

    // Why it failed, for the user; empty unless Failed.
    QString failure() const { return m_failure; }
    bool isFolder() const { return m_folder; }
    QByteArray sourcePath() const;
    QByteArray targetPath() const;

    // The hidden name a copy is made under.
    static QByteArray hiddenName(const QByteArray& token);

private:
    Result copyAcross(const Progress& progress);
    // The hidden copy of the checked item, opened as source, named in
    // place.
    Result copyHidden(Copier& copier, int source, const struct stat& st);
    Result moveInSteps(const Progress& progress);
    // The folders the move removed on the way back, made again: the
    // folder to go back to is then the last of them.
    Result makeBackFolders();
    // The folder it goes back to, with the folders made again below the
    // one recorded.
    QByteArray backPath() const;
    // Whether only this user can write the folder it goes back to, and
    // every folder on the way is the user's likewise or root's.
    bool backIsPrivate() const;
    // What is at name in folder is not to stay there: back to the folder
    // the item came from, under a free name beside its own when that is
    // taken.
    void putBack(int folder, const QByteArray& name);
    // A link or other node: made under its name at once, whole once made.
    Result placeNode(int source, const struct stat& st, Copier& copier);
    // The hidden copy, opened as top, goes again (top is closed); false
    // when anything of it stays.
    bool removeHidden(Descriptor& top, const ItemIdentity& copy);
    // After the copy is in place: the source, opened as source (-1 for
    // anything but a folder), goes as far as it is what was copied.
    Result removeSource(Copier& copier, int source, const struct stat& st);
    // The copy this move back put in place goes again, while it is still
    // that copy; false when anything of it stays.
    bool takeBackCopy();
    Result failed(int error);

    const MoveBackItem m_item;
    int m_from = -1;
    int m_back = -1;
    // The item as checked just before the rename, and held from then on.
    ItemIdentity m_checked;
    int m_held = -1;
    bool m_folder = false;
    // Across file systems: the name of the copy while it is hidden.
    QByteArray m_hidden;
    // The copy, once in place under its name.
    ItemIdentity m_copy;
    bool m_inSteps = false;
    QList<MadeFolder> m_made;
    QString m_failure;
};

} // namespace Marlin
