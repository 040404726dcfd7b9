#pragma once

#include "notefile.h"

#include <QByteArray>
#include <QList>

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

    // The notes in the folder, by file name.
    static QList<QByteArray> names();
    // Takes over the note of that name when no running service holds it,
    // drops the records it names that are stale, and removes it.
    static void recover(const QByteArray& name);

    // One noted item.
    struct Item
    {
        QByteArray trashedPath;
        QByteArray infoPath;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 changed = 0;
    };
    // The items of a note's contents, as far as they are whole; false when
    // the contents are no note of this kind.
    static bool parse(const QByteArray& data, QList<Item>* items);

private:
    NoteFile m_note;
    bool m_begun = false;
};

} // namespace Marlin
