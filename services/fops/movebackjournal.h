#pragma once

#include "runtime/itemidentity.h"
#include "runtime/movebackitem.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Marlin {

// The durable note of a move back across file systems while it runs: the
// item, the token that names the service's hidden folder beside it and
// the copy's hidden name where it goes back to, and the copy's identity
// once made. One file per move back in the user's state folder (a power
// cut leaves it, as it leaves the disks), locked while its move back runs;
// the next start of the service finds the notes nobody holds and clears
// what each move back left (MoveBack::recover()).
class MoveBackJournal
{
public:
    MoveBackJournal() = default;
    // Removes the note unless kept.
    ~MoveBackJournal();
    MoveBackJournal(const MoveBackJournal&) = delete;
    MoveBackJournal& operator=(const MoveBackJournal&) = delete;

    // Writes the note of a move back about to begin, durable with its
    // name before this returns; 0 or the error.
    int begin(const MoveBackItem& item, const QByteArray& token);
    // Adds the identity of the copy just made, durable before this
    // returns; 0 or the error.
    int noteCopy(const ItemIdentity& copy);
    // The note stays for the next start: what its move back left is not
    // all cleared.
    void keep() { m_kept = true; }

    // The folder of the notes, locked so that no note begins meanwhile
    // (the lock goes with the descriptor, which the caller closes); -1
    // when there is no such folder.
    static int lockFolder();
    // The notes in the folder, by file name.
    static QList<QByteArray> names();
    // Takes over the note of that name when no running service holds it;
    // an unreadable note, or one that never became whole, is removed.
    bool resume(const QByteArray& name);

    const MoveBackItem& item() const { return m_item; }
    const QByteArray& token() const { return m_token; }
    const ItemIdentity& copy() const { return m_copy; }

    // The folder of the notes.
    static QByteArray folder();
    // A new token: hexadecimal, unguessable.
    static QByteArray newToken();

private:
    MoveBackItem m_item;
    QByteArray m_token;
    ItemIdentity m_copy;
    int m_folder = -1;
    int m_fd = -1;
    QByteArray m_name;
    qint64 m_size = 0;
    bool m_kept = false;
};

} // namespace Marlin
