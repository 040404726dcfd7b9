#pragma once

#include "notefile.h"
#include "runtime/itemidentity.h"
#include "runtime/movebackitem.h"

#include <QByteArray>
#include <QList>

#include <ctime>

#include <sys/types.h>

struct stat;

namespace Marlin {

// The durable note of a move back across file systems while its copy is
// hidden: the folder the copy goes back to (path, device and inode), the
// token that names the copy there and the name it is to get, the mode and
// times it gets once in place, when the note began, and the copy's
// identity once made. One file per move back in the user's state folder (a
// power cut leaves it, as it leaves the disks), a NoteFile: the next start
// of the service finds the notes nobody holds and clears what each move
// back left (MoveBack::recover()).
class MoveBackJournal
{
public:
    MoveBackJournal();
    // Removes the note unless kept.
    ~MoveBackJournal();
    MoveBackJournal(const MoveBackJournal&) = delete;
    MoveBackJournal& operator=(const MoveBackJournal&) = delete;

    // Writes the note of a copy about to be made in item.back under the
    // hidden name of a new token(), to be named item.backName and to get
    // the mode and times of source; durable with its name before this
    // returns. 0 or the error.
    int begin(const MoveBackItem& item, const struct stat& source);
    // Adds the identity of the copy just made, durable before this
    // returns; 0 or the error.
    int noteCopy(const ItemIdentity& copy);
    // The note stays for the next start: what its move back left is not
    // all cleared.
    void keep() { m_note.keep(); }

    // The notes in the folder, by file name.
    static QList<QByteArray> names();
    // Takes over the note of that name when no running service holds it.
    // A note that never got its name (its move back had not begun), or
    // that cannot be read, is removed.
    bool resume(const QByteArray& name);

    // The folder the copy goes back to and the name it gets there
    // (back, backDevice, backInode and backName).
    const MoveBackItem& item() const { return m_item; }
    const QByteArray& token() const { return m_note.token(); }
    const ItemIdentity& copy() const { return m_copy; }
    bool isFolder() const { return m_isFolder; }
    // The mode bits and the access and modification times the copy gets.
    mode_t mode() const { return m_mode; }
    const struct timespec* times() const { return m_times; }
    // When the note began, ns since the epoch: what was made before it
    // is not the copy.
    qint64 begun() const { return m_begun; }

    // The folder of the notes.
    static QByteArray folder();
    // A new token: hexadecimal, unguessable.
    static QByteArray newToken();

private:
    NoteFile m_note;
    MoveBackItem m_item;
    ItemIdentity m_copy;
    bool m_isFolder = false;
    mode_t m_mode = 0;
    struct timespec m_times[2] = {};
    qint64 m_begun = 0;
};

} // namespace Marlin
