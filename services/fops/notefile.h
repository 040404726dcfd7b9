#pragma once

#include <QByteArray>
#include <QList>

#include <functional>

namespace Marlin {

// A note in the user's state folder that says what a step of the service
// left for the next start to see to, should the service end before the
// step does. A note is written and locked under a name of its own first
// and named only while locked, so that every named note is locked by its
// running owner; the next start takes over the notes nobody holds. Nothing
// holds the folder of the notes as a whole: a note that cannot be seen to
// holds up no other.
class NoteFile
{
public:
    // The notes of one kind share a folder, named kind.
    explicit NoteFile(const QByteArray& kind);
    // Removes the note unless kept.
    ~NoteFile();
    NoteFile(const NoteFile&) = delete;
    NoteFile& operator=(const NoteFile&) = delete;

    // Makes a new note under the name of a new token(), holding what
    // contents gives for that token, locked for as long as this object
    // lives: whole and durable under a name of its own first, then named,
    // the name durable too before this returns. 0 or the error.
    int create(const std::function<QByteArray(const QByteArray& token)>& contents);
    // Adds data at the end of the note, durable before this returns when
    // durable is set (a note that has only to outlive the process needs
    // no sync). 0 or the error.
    int append(const QByteArray& data, bool durable = true);
    // The note stays for the next start.
    void keep() { m_kept = true; }

    // Takes over the note of that name when no running service holds it,
    // with what it holds in data (at most largest bytes). A note that
    // never got its name (its step had not begun) is removed; one that
    // cannot be read stays as it is.
    bool resume(const QByteArray& name, qint64 largest, QByteArray* data);

    const QByteArray& token() const { return m_token; }

    // The notes of a kind, by file name.
    static QList<QByteArray> names(const QByteArray& kind);
    // The folder of the notes of a kind.
    static QByteArray folder(const QByteArray& kind);
    // A new token: hexadecimal, unguessable.
    static QByteArray newToken();

private:
    const QByteArray m_kind;
    QByteArray m_token;
    int m_folder = -1;
    int m_fd = -1;
    QByteArray m_name;
    qint64 m_size = 0;
    bool m_kept = false;
};

} // namespace Marlin
