/*
 * Keeps the note of one move back as QDataStream records in a NoteFile. begin() writes the first
 * record, noteCopy() appends a second with the copy's identity, and resume() reads both back in
 * that order. The records carry no field names or lengths of their own, so a change of field
 * order, integer width or stream version has to be made in the writer and the reader together.
 */
#include "movebackjournal.h"

#include <QDataStream>
#include <QIODevice>

#include <ctime>

#include <sys/stat.h>

namespace Marlin {

namespace {

constexpr quint32 recordMark = 0x574d4232; // "WMB2"
constexpr quint32 copyMark = 0x434f5059;   // "COPY"
// A note is a few paths long.
constexpr int largestNote = 65536;
const QByteArray kind = QByteArrayLiteral("moveback");

QDataStream& operator<<(QDataStream& stream, const ItemIdentity& identity)
{
    // The same order as in operator>> below; a swapped pair of equal width would still read
    // without an error.
    return stream << identity.device << identity.inode << identity.owner << identity.born << identity.generation;
}

QDataStream& operator>>(QDataStream& stream, ItemIdentity& identity)
{
    return stream >> identity.device >> identity.inode >> identity.owner >> identity.born >> identity.generation;
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

struct timespec timespecOf(qint64 ns)
{
    struct timespec time;
    time.tv_sec = time_t(ns / 1000000000);
    time.tv_nsec = long(ns % 1000000000);
    // Division truncates toward zero, so a time before the epoch leaves a negative remainder: -1
    // ns gives 0 s and -1 ns, turned here into -1 s and 999999999 ns, as tv_nsec must not be
    // negative.
    if (time.tv_nsec < 0) {
        time.tv_nsec += 1000000000;
        --time.tv_sec;
    }
    return time;
}

} // namespace

MoveBackJournal::MoveBackJournal() : m_note(kind)
{
}

MoveBackJournal::~MoveBackJournal() = default;

QByteArray MoveBackJournal::folder()
{
    return NoteFile::folder(kind);
}

QByteArray MoveBackJournal::newToken()
{
    return NoteFile::newToken();
}

int MoveBackJournal::begin(const MoveBackItem& item, const struct stat& source)
{
    m_item = item;
    m_isFolder = S_ISDIR(source.st_mode);
    // Permission, setuid, setgid and sticky bits; the file type is dropped and only m_isFolder
    // remembers it.
    m_mode = source.st_mode & 07777;
    m_times[0] = source.st_atim;
    m_times[1] = source.st_mtim;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_begun = nanoseconds(now);
    // The token names the note and the hidden copy: it is in the record,
    // which is written once the note has its token.
    return m_note.create([this](const QByteArray& token) {
        QByteArray record;
        QDataStream stream(&record, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_15);
        stream << recordMark << token << m_item.back << m_item.backDevice << m_item.backInode << m_item.backName
               << quint32(m_mode) << nanoseconds(m_times[0]) << nanoseconds(m_times[1]) << m_isFolder << m_begun;
        return record;
    });
}

int MoveBackJournal::noteCopy(const ItemIdentity& copy)
{
    QByteArray record;
    QDataStream stream(&record, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_15);
    stream << copyMark << copy;
    const int error = m_note.append(record);
    // Set only once the note holds it, so that copy() never gives an identity the append failed to
    // record.
    if (error == 0)
        m_copy = copy;
    return error;
}

QList<QByteArray> MoveBackJournal::names()
{
    return NoteFile::names(kind);
}

bool MoveBackJournal::resume(const QByteArray& name)
{
    QByteArray data;
    if (!m_note.resume(name, largestNote, &data))
        return false;
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_5_15);
    quint32 mark = 0;
    quint32 mode = 0;
    qint64 accessed = 0;
    qint64 modified = 0;
    QByteArray token;
    // Read without checks in between: a record cut short sets the stream's status, which stays
    // set, so one test covers all fields. On a false return the members may be partly filled.
    stream >> mark >> token >> m_item.back >> m_item.backDevice >> m_item.backInode >> m_item.backName >> mode
        >> accessed >> modified >> m_isFolder >> m_begun;
    // What cannot be read as a note stays as it is.
    if (stream.status() != QDataStream::Ok || mark != recordMark || token != name) {
        m_note.keep();
        return false;
    }
    m_mode = mode_t(mode & 07777);
    m_times[0] = timespecOf(accessed);
    m_times[1] = timespecOf(modified);
    // The copy's identity, unless its addition never became whole.
    ItemIdentity copy;
    // A note that ends after begin()'s record fails this read; m_copy then stays as it was and the
    // note still counts as resumed.
    stream >> mark >> copy;
    if (stream.status() == QDataStream::Ok && mark == copyMark)
        m_copy = copy;
    return true;
}

} // namespace Marlin
