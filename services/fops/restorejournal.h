#pragma once

#include "notefile.h"
#include "runtime/itemidentity.h"

#include <QByteArray>
#include <QList>

#include <mutex>

namespace Marlin {

// The note of a restore from the trash while it runs: each item it is
// about to take out of a trash, with the path of the record that names it
// there and what that record file is (device, inode, change time). An item
// leaves the trash first and its record goes after it: the service's next
// start drops the record of each noted item that is no longer in its
// trash, while that record is still the file noted (recover()), so that a
// service that ended between the two leaves no record of an item that is
// back in its place. One NoteFile per restore job, begun with its first
// item and removed with the job.
//
// A folder that goes back across file systems is copied whole under a
// hidden name beside its place, and named there once whole (MoveBack,
// whose own note sees to a hidden copy); its note here adds what the copy
// is, durable before anything goes into it. The next start finishes such
// a folder that got its name: what is left of it in the trash goes, as far
// as the copy holds each node's data and the copy is still the one noted,
// and then its record (recover()).
class RestoreJournal
{
public:
    RestoreJournal();
    ~RestoreJournal();
    RestoreJournal(const RestoreJournal&) = delete;
    RestoreJournal& operator=(const RestoreJournal&) = delete;

    // Notes the object at trashedPath, at the top of a trash's files
    // folder, before it leaves the trash. 0 or the error; an object without
    // a record needs no note.
    int note(const QByteArray& trashedPath);
    // Adds to the note of the folder at trashedPath, which is noted and of
    // the identity item, that its copy, of the identity copy, is made in
    // the folder back (by its path, device and inode) to be named
    // backName; durable before this returns. 0 or the error. Any thread.
    int notePlaced(const QByteArray& trashedPath, const ItemIdentity& item, const QByteArray& back,
                   quint64 backDevice, quint64 backInode, const QByteArray& backName, const ItemIdentity& copy);

    // The notes in the folder, by file name.
    static QList<QByteArray> names();
    // Takes over the note of that name when no running service holds it,
    // finishes the folders it names that got their place, drops the
    // records it names that are stale, and removes it. The bytes of the
    // files it removed from the trash.
    static qint64 recover(const QByteArray& name);

    // One noted item.
    struct Item
    {
        QByteArray trashedPath;
        QByteArray infoPath;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 changed = 0;
        // A folder copied across file systems (notePlaced()): what it is,
        // where its copy is named and what the copy is.
        bool placed = false;
        ItemIdentity identity;
        QByteArray back;
        quint64 backDevice = 0;
        quint64 backInode = 0;
        QByteArray backName;
        ItemIdentity copy;
    };
    // The items of a note's contents, as far as they are whole; false when
    // the contents are no note of this kind.
    static bool parse(const QByteArray& data, QList<Item>* items);

private:
    // The note begun, under the lock.
    int begin();

    std::mutex m_lock;
    NoteFile m_note;
    bool m_begun = false;
};

} // namespace Marlin
