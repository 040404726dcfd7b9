#include "actions/undohistory_p.h"

#include "entry.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMessageBox>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Marlin {

namespace {

const QString sourcesKey = QStringLiteral("sources");
const QString destinationKey = QStringLiteral("destination");

QWeakPointer<UndoHistory> shared;

bool isCreation(int type)
{
    return (type & 0x8000) != 0;
}

// Shortcut creations are undone by a removal but cannot be repeated: the
// client keeps nothing to make them again from.
bool isRedoable(int type)
{
    return !isCreation(type) || type == FOps::MakeDirOperation || type == FOps::MakeFileOperation
        || type == FOps::MakeFromTemplateOperation;
}

bool isRecorded(int type)
{
    return isCreation(type) || type == FOps::TrashOperation || type == FOps::CopyOperation
        || type == FOps::MoveOperation || type == FOps::RenameOperation;
}

void reportBadData()
{
    qCritical("Internal error: incorrect data to revert move operation");
}

EntryList sourcesOf(const UndoItem& item)
{
    return item.args.value(sourcesKey).value<EntryList>();
}

// Nodes of a finished operation's results read at once on the GUI thread;
// a larger tree is read on a thread of its own.
constexpr int nodesInPlace = 1000;

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

bool sameInode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void addFields(QCryptographicHash* hash, const struct stat& st)
{
    const qint64 fields[] = {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_mode), qint64(st.st_size),
                             qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)};
    hash->addData(reinterpret_cast<const char*>(fields), int(sizeof fields));
}

// A copy keeps its source's modification time as far as the target's file
// system keeps times: to the nanosecond, or cut to 100 ns, 1 us, 1 ms,
// 10 ms (exFAT), 1 s (SFTP) or 2 s (FAT).
bool sameTime(const struct timespec& copy, const struct timespec& source)
{
    const qint64 copied = nanoseconds(copy);
    const qint64 original = nanoseconds(source);
    if (copied == original)
        return true;
    if (copied < 0)
        return false;
    for (const qint64 step : {Q_INT64_C(2000000000), Q_INT64_C(1000000000), Q_INT64_C(10000000),
                              Q_INT64_C(1000000), Q_INT64_C(1000), Q_INT64_C(100)}) {
        if (copied % step == 0)
            return original > copied && original - copied < step;
    }
    return false;
}

QByteArray linkText(int dirFd, const QByteArray& name)
{
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlinkat(dirFd, name.constData(), text.data(), size_t(text.size()));
    if (size < 0 || size >= text.size())
        return QByteArray();
    text.truncate(int(size));
    return text;
}

// What may have been copied to a node: the same relative path below a
// source.
struct Counterpart
{
    int dirFd;
    QByteArray name;
    struct stat st;
};

// A copy writes new files that keep their sources' kind, size and time
// (a link also its text): a file that differs from its source in these, or
// that is the source itself, is not one the copy made as it made it.
bool holdsDataOf(const Counterpart& source, int dirFd, const QByteArray& name, const struct stat& st)
{
    const struct stat& original = source.st;
    if ((original.st_mode & S_IFMT) != (st.st_mode & S_IFMT) || original.st_size != st.st_size
        || sameInode(original, st) || !sameTime(st.st_mtim, original.st_mtim))
        return false;
    if (!S_ISLNK(st.st_mode))
        return true;
    const QByteArray text = linkText(dirFd, name);
    return !text.isNull() && text == linkText(source.dirFd, source.name);
}

class Descriptors
{
public:
    ~Descriptors()
    {
        for (const int fd : qAsConst(m_fds))
            ::close(fd);
    }
    void append(int fd) { m_fds.append(fd); }
    const QVector<int>& fds() const { return m_fds; }

private:
    QVector<int> m_fds;
};

// A folder below dirFd as lstat saw it, never through a link.
int openFolder(int dirFd, const QByteArray& name, const struct stat& st)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !sameInode(opened, st))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QList<QByteArray> sortedNames(int fd)
{
    QList<QByteArray> names;
    const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a result's tree, links not followed. Its state: device, inode,
// mode, size and modification time of a node and, for a folder, of
// everything in it by name (a file edited inside leaves the folder's own
// time alone). Of a copy, a node is its own when the copy made it all; the
// parts are what a result that is not all the copy's own holds.
class TreeReader
{
public:
    struct Node
    {
        QByteArray state;
        bool own = false;
        // Holds something of the copy's own.
        bool anyOwn = false;
    };

    // fromSources: only what has its data at a counterpart is the
    // operation's own (a copy); otherwise everything is (a creation, or
    // the state now). budget: nodes to read at most, -1 for any number.
    TreeReader(bool fromSources, int budget)
        : m_fromSources(fromSources),
          m_left(budget)
    {
    }

    bool exhausted() const { return m_exhausted; }
    Node read(int dirFd, const QByteArray& name, const struct stat& st, const QByteArray& path,
              const QVector<Counterpart>& counterparts);

    QVector<ResultPart> parts;

private:
    bool m_fromSources;
    int m_left;
    bool m_exhausted = false;
};

TreeReader::Node TreeReader::read(int dirFd, const QByteArray& name, const struct stat& st, const QByteArray& path,
                                  const QVector<Counterpart>& counterparts)
{
    Node node;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addFields(&hash, st);
    if (!S_ISDIR(st.st_mode)) {
        node.own = !m_fromSources
            || std::any_of(counterparts.begin(), counterparts.end(),
                           [&](const Counterpart& source) { return holdsDataOf(source, dirFd, name, st); });
        node.anyOwn = node.own;
        node.state = hash.result();
        return node;
    }
    Descriptors sources;
    for (const Counterpart& source : counterparts) {
        if (S_ISDIR(source.st.st_mode) && !sameInode(source.st, st)) {
            const int fd = openFolder(source.dirFd, source.name, source.st);
            if (fd >= 0)
                sources.append(fd);
        }
    }
    // Nothing below a folder that is not at a source is the copy's.
    if (m_fromSources && sources.fds().isEmpty())
        return node;
    Descriptors folder;
    const int fd = openFolder(dirFd, name, st);
    if (fd < 0) {
        // Swapped or unreadable: of a copy, nothing here is known as its own.
        hash.addData("unreadable", 11);
        node.own = !m_fromSources;
        node.anyOwn = node.own;
        node.state = hash.result();
        return node;
    }
    folder.append(fd);
    const int mark = parts.size();
    bool allOwn = true;
    for (const QByteArray& child : sortedNames(fd)) {
        struct stat childSt;
        if (::fstatat(fd, child.constData(), &childSt, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (m_left >= 0 && m_left-- == 0) {
            m_exhausted = true;
            return node;
        }
        QVector<Counterpart> childCounterparts;
        for (const int sourceFd : sources.fds()) {
            struct stat sourceSt;
            if (::fstatat(sourceFd, child.constData(), &sourceSt, AT_SYMLINK_NOFOLLOW) == 0)
                childCounterparts.append(Counterpart{sourceFd, child, sourceSt});
        }
        const QByteArray childPath = path.isEmpty() ? child : path + '/' + child;
        const Node sub = read(fd, child, childSt, childPath, childCounterparts);
        if (m_exhausted)
            return node;
        if (sub.own) {
            hash.addData(child.constData(), child.size() + 1);
            hash.addData(sub.state);
            node.anyOwn = true;
            if (m_fromSources)
                parts.append(ResultPart{childPath, sub.state});
        } else {
            allOwn = false;
            if (sub.anyOwn)
                node.anyOwn = true;
            else
                parts.append(ResultPart{childPath, QByteArray()});
        }
    }
    node.own = allOwn;
    if (node.own) {
        // One part, the folder, for all of it.
        parts.resize(mark);
        node.anyOwn = true;
        node.state = hash.result();
    } else if (!node.anyOwn) {
        parts.resize(mark);
    }
    return node;
}

// A result as the operation's end delivered it, with the sources it may
// have been copied from.
struct ResultInput
{
    QByteArray path;
    QVector<QByteArray> sources;
};

// The records of results; *complete is false when the budget did not
// suffice (and nothing is returned).
ResultRecords readResults(const QVector<ResultInput>& inputs, bool fromSources, int budget, bool* complete)
{
    TreeReader reader(fromSources, budget);
    ResultRecords records;
    *complete = false;
    for (const ResultInput& input : inputs) {
        ResultRecord record;
        struct stat st;
        if (!input.path.isEmpty() && ::lstat(input.path.constData(), &st) == 0) {
            QVector<Counterpart> counterparts;
            for (const QByteArray& source : input.sources) {
                struct stat sourceSt;
                if (::lstat(source.constData(), &sourceSt) == 0)
                    counterparts.append(Counterpart{AT_FDCWD, source, sourceSt});
            }
            reader.parts.clear();
            const TreeReader::Node node = reader.read(AT_FDCWD, input.path, st, QByteArray(), counterparts);
            if (reader.exhausted())
                return ResultRecords();
            if (node.own) {
                record.state = node.state;
            } else {
                record.whole = false;
                // Nothing of the copy's: the result is one part that stays.
                record.parts = node.anyOwn ? reader.parts : QVector<ResultPart>{ResultPart()};
            }
        }
        records.append(record);
    }
    *complete = true;
    return records;
}

// Records read on a thread of their own by read, which has no budget.
std::shared_future<ResultRecords> readLater(std::function<ResultRecords()> read)
{
    auto task = std::make_shared<std::packaged_task<ResultRecords()>>(std::move(read));
    std::shared_future<ResultRecords> records = task->get_future().share();
    try {
        std::thread([task] { (*task)(); }).detach();
    } catch (const std::system_error&) {
        (*task)();
    }
    return records;
}

// Where a result's data may have come from: the sources of its name, or,
// for a copy into its own folder under a new name, the sources beside it.
QVector<QByteArray> counterpartsOf(const QByteArray& result, const QVector<QByteArray>& sources)
{
    const int slash = result.lastIndexOf('/');
    const QByteArray folder = result.left(slash);
    const QByteArray name = result.mid(slash + 1);
    QVector<QByteArray> named;
    QVector<QByteArray> beside;
    for (const QByteArray& source : sources) {
        const int sourceSlash = source.lastIndexOf('/');
        if (source.mid(sourceSlash + 1) == name)
            named.append(source);
        else if (source.left(sourceSlash) == folder)
            beside.append(source);
    }
    return named.isEmpty() ? beside : named;
}

// The state now of a result, or of a part below it reached without
// following a link; empty when nothing is there.
QByteArray stateNow(const QByteArray& result, const QByteArray& part)
{
    if (result.isEmpty())
        return QByteArray();
    TreeReader reader(false, -1);
    struct stat st;
    if (part.isEmpty()) {
        if (::lstat(result.constData(), &st) != 0)
            return QByteArray();
        return reader.read(AT_FDCWD, result, st, QByteArray(), {}).state;
    }
    Descriptors path;
    int fd = ::open(result.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    path.append(fd);
    const QList<QByteArray> names = part.split('/');
    for (int i = 0; i + 1 < names.size(); ++i) {
        fd = ::openat(fd, names.at(i).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return QByteArray();
        path.append(fd);
    }
    if (::fstatat(fd, names.constLast().constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return QByteArray();
    return reader.read(fd, names.constLast(), st, part, {}).state;
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name);
}

QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The folder at an absolute path, opened to pass through one name at a time
// from the root, never through a link; -1 when a name on the way is a link
// or no folder.
int openWithoutLinks(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return -1;
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray& name : path.split('/')) {
        if (name.isEmpty() || fd < 0)
            continue;
        const int next = ::openat(fd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

// A folder as the operation left it: the links of the path it was named by
// (the user's own way there) resolved once, now.
FolderRecord folderRecord(const QByteArray& path)
{
    FolderRecord record;
    if (path.isEmpty())
        return record;
    std::unique_ptr<char, decltype(&::free)> real(::realpath(path.constData(), nullptr), &::free);
    if (!real)
        return record;
    Descriptors folder;
    const int fd = openWithoutLinks(QByteArray(real.get()));
    if (fd < 0)
        return record;
    folder.append(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return record;
    return FolderRecord{QByteArray(real.get()), quint64(st.st_dev), quint64(st.st_ino)};
}

// The recorded folder reached again without a link; -1 when the path now
// leads through a link or to another folder.
int reopen(const FolderRecord& record)
{
    if (record.path.isEmpty())
        return -1;
    const int fd = openWithoutLinks(record.path);
    struct stat st;
    if (fd >= 0
        && (::fstat(fd, &st) != 0 || quint64(st.st_dev) != record.device || quint64(st.st_ino) != record.inode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What makes a moved or renamed item the one the operation left: its
// device and inode, and for a folder everything in it, as a copy's state.
QByteArray identity(int dirFd, const QByteArray& name, TreeReader* reader)
{
    struct stat st;
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return QByteArray();
    if (S_ISDIR(st.st_mode))
        return reader->read(dirFd, name, st, QByteArray(), {}).state;
    const quint64 fields[] = {quint64(st.st_dev), quint64(st.st_ino)};
    return QByteArray(reinterpret_cast<const char*>(fields), int(sizeof fields));
}

// A result of a move or rename, and the folder it goes back to; both empty
// for an old entry.
struct MovedInput
{
    QByteArray result;
    QByteArray back;
};

// The records of a move's or rename's results; *complete is false when the
// budget did not suffice (and nothing is returned).
ResultRecords readMoved(const QVector<MovedInput>& inputs, int budget, bool* complete)
{
    TreeReader reader(false, budget);
    ResultRecords records;
    // The results of one operation share a folder or a few.
    QHash<QByteArray, FolderRecord> folders;
    const auto recordOf = [&folders](const QByteArray& path) {
        auto it = folders.find(path);
        if (it == folders.end())
            it = folders.insert(path, folderRecord(path));
        return *it;
    };
    *complete = false;
    for (const MovedInput& input : inputs) {
        ResultRecord record;
        if (!input.result.isEmpty()) {
            record.folder = recordOf(folderOf(input.result));
            record.back = recordOf(input.back);
            Descriptors folder;
            const int fd = reopen(record.folder);
            if (fd >= 0) {
                folder.append(fd);
                record.state = identity(fd, nameOf(input.result), &reader);
                if (reader.exhausted())
                    return ResultRecords();
            }
        }
        records.append(record);
    }
    *complete = true;
    return records;
}

enum class Found { Same, ItemChanged, BackChanged };

// Whether the item at a result's name is still the one the operation left,
// in the folder it left it in, and the folder it goes back to still the one
// it came from; both folders reached without a link.
Found lookAgain(const ResultRecord& record, const QByteArray& name)
{
    if (record.state.isEmpty())
        return Found::ItemChanged;
    Descriptors folders;
    const int folder = reopen(record.folder);
    if (folder < 0)
        return Found::ItemChanged;
    folders.append(folder);
    TreeReader reader(false, -1);
    if (identity(folder, name, &reader) != record.state)
        return Found::ItemChanged;
    const int back = reopen(record.back);
    if (back < 0)
        return Found::BackChanged;
    folders.append(back);
    return Found::Same;
}

bool movesBack(int type)
{
    return type == FOps::MoveOperation || type == FOps::RenameOperation;
}

bool removesResults(int type)
{
    return type == FOps::CopyOperation || isCreation(type);
}

QString translated(const char* text, int n = -1)
{
    return QCoreApplication::translate("Marlin::UndoManager", text, nullptr, n);
}

// A list of paths no longer than a screen.
QString listed(const QStringList& paths)
{
    constexpr int shown = 20;
    if (paths.size() <= shown)
        return paths.join(QLatin1Char('\n'));
    return (paths.mid(0, shown) + QStringList{translated(QT_TRANSLATE_NOOP("Marlin::UndoManager", "and %n more"),
                                                         paths.size() - shown)})
        .join(QLatin1Char('\n'));
}

// The note of an undo that leaves in place what changed since, what was
// there before, or what has no longer the folder it came from to go back to.
void showLeftNote(int type, const QStringList& changed, const QStringList& before,
                  const QStringList& backChanged = QStringList())
{
    const char* title = type == FOps::CopyOperation ? QT_TRANSLATE_NOOP("Marlin::UndoManager", "Undo copying")
        : type == FOps::MoveOperation               ? QT_TRANSLATE_NOOP("Marlin::UndoManager", "Undo moving")
        : type == FOps::RenameOperation             ? QT_TRANSLATE_NOOP("Marlin::UndoManager", "Undo renaming")
                                                    : QT_TRANSLATE_NOOP("Marlin::UndoManager", "Undo creation");
    QStringList sections;
    if (!changed.isEmpty()) {
        sections << translated(QT_TRANSLATE_NOOP("Marlin::UndoManager", "Changed since, and so left in place:"))
                + QLatin1Char('\n') + listed(changed);
    }
    if (!before.isEmpty()) {
        sections << translated(QT_TRANSLATE_NOOP("Marlin::UndoManager",
                                                 "There before the copy, and so left in place:"))
                + QLatin1Char('\n') + listed(before);
    }
    if (!backChanged.isEmpty()) {
        sections << translated(QT_TRANSLATE_NOOP("Marlin::UndoManager",
                                                 "The folder it came from changed since, and so left in place:"))
                + QLatin1Char('\n') + listed(backChanged);
    }
    auto* box = new QMessageBox(QMessageBox::Information, translated(title),
                                sections.join(QStringLiteral("\n\n")), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("undoChangedNote"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// Whether an undo that the service did not refuse took anything back: a
// trash item is back at its place, a result of a copy or creation is no
// longer what the operation left.
bool wasUndone(const UndoItem& item)
{
    const EntryList& results = item.resultEntries;
    switch (item.type) {
    case FOps::TrashOperation:
        for (const Entry& source : sourcesOf(item)) {
            if (source.exists())
                return true;
        }
        return false;
    default:
        for (int i = 0; i < results.size(); ++i) {
            if (stateNow(QFile::encodeName(results.at(i).localPath()), QByteArray()) != item.records.value(i).state)
                return true;
        }
        return false;
    }
}

} // namespace

QSharedPointer<UndoHistory> UndoHistory::acquire()
{
    QSharedPointer<UndoHistory> history = shared.toStrongRef();
    if (!history) {
        history.reset(new UndoHistory);
        shared = history;
    }
    return history;
}

UndoHistory::UndoHistory()
{
    connect(FOps::ptr(), &FOps::operationFinished, this, &UndoHistory::operationFinished);
}

UndoHistory::~UndoHistory() = default;

FOps::OperationType UndoHistory::newestUndo() const
{
    return m_undoItems.isEmpty() ? FOps::UnknownOperation : m_undoItems.constLast().type;
}

FOps::OperationType UndoHistory::newestRedo() const
{
    return m_redoItems.isEmpty() ? FOps::UnknownOperation : m_redoItems.constLast().type;
}

void UndoHistory::operationFinished(const FOpId& id, int result, const EntryList& entries,
                                    FOps::OperationType type, const QVariantMap& args)
{
    const auto pending = m_pendingOperations.find(id);
    if (pending != m_pendingOperations.end()) {
        const int group = pending.value();
        m_pendingOperations.erase(pending);
        const auto it = m_pendingGroups.find(group);
        if (it == m_pendingGroups.end())
            return;
        noteAnswer(*it, result, entries);
        if (--it->running > 0)
            return;
        const PendingGroup ended = *it;
        m_pendingGroups.erase(it);
        finishGroup(ended);
        return;
    }
    if (entries.isEmpty() || !isRecorded(type))
        return;
    UndoItem item{type, entries, args, {}, {}};
    // Taken now, when the operation has just ended: what the user changes
    // later is not the operation's to take back.
    if (removesResults(type)) {
        const bool fromSources = type == FOps::CopyOperation;
        QVector<QByteArray> sources;
        if (fromSources) {
            for (const Entry& source : sourcesOf(item)) {
                const QByteArray path = QFile::encodeName(source.localPath());
                if (!path.isEmpty())
                    sources.append(path);
            }
        }
        QVector<ResultInput> inputs;
        for (const Entry& entry : entries) {
            const QByteArray path = QFile::encodeName(entry.localPath());
            inputs.append(ResultInput{path, fromSources ? counterpartsOf(path, sources) : QVector<QByteArray>()});
        }
        bool complete = false;
        item.records = readResults(inputs, fromSources, nodesInPlace, &complete);
        // A large tree: read on, off the GUI thread. An edit made meanwhile
        // no longer matches its source, so it is not taken for the copy's.
        if (!complete) {
            item.recording = readLater([inputs, fromSources] {
                bool all = false;
                return readResults(inputs, fromSources, -1, &all);
            });
        }
    } else if (movesBack(type)) {
        // Each new entry with the folder its old one was in.
        QVector<MovedInput> inputs(entries.size());
        for (int i = 1; i < entries.size(); i += 2) {
            inputs[i] = MovedInput{QFile::encodeName(entries.at(i).localPath()),
                                   folderOf(QFile::encodeName(entries.at(i - 1).localPath()))};
        }
        bool complete = false;
        item.records = readMoved(inputs, nodesInPlace, &complete);
        if (!complete) {
            item.recording = readLater([inputs] {
                bool all = false;
                return readMoved(inputs, -1, &all);
            });
        }
    }
    m_undoItems.append(item);
    Q_EMIT changed();
}

void UndoHistory::noteAnswer(PendingGroup& group, int result, const EntryList& entries)
{
    // -1: refused before anything was done (a rename onto a name taken
    // since, a move of what is no longer there).
    if (result == -1)
        return;
    group.answered = true;
    if (result != 0)
        return;
    if (group.item.type == FOps::RenameOperation) {
        group.renamed = true;
    } else if (group.item.type == FOps::MoveOperation) {
        // The move reports each (moved, new place) pair it made, the moved
        // entry as it was sent.
        for (int j = 0; j < entries.size(); j += 2) {
            const int pair = group.sentPairs.value(entries.at(j).path(), -1);
            if (pair >= 0)
                group.movedBack.insert(pair);
        }
    }
}

void UndoHistory::finishGroup(const PendingGroup& group)
{
    const UndoItem& item = group.item;
    UndoItem undone = item;
    if (item.type == FOps::MoveOperation) {
        // What was not moved back can still be undone; what was can be
        // redone.
        UndoItem rest = item;
        rest.resultEntries.clear();
        rest.records.clear();
        undone.resultEntries.clear();
        undone.records.clear();
        EntryList sources;
        for (int i = 0; i + 1 < item.resultEntries.size(); i += 2) {
            UndoItem& to = group.movedBack.contains(i) ? undone : rest;
            to.resultEntries << item.resultEntries.at(i) << item.resultEntries.at(i + 1);
            to.records << item.records.value(i) << item.records.value(i + 1);
        }
        for (const Entry& source : sourcesOf(item)) {
            for (int i = 0; i < undone.resultEntries.size(); i += 2) {
                if (undone.resultEntries.at(i).path() == source.path())
                    sources << source;
            }
        }
        undone.args.insert(sourcesKey, QVariant::fromValue(sources));
        if (!rest.resultEntries.isEmpty())
            m_undoItems.append(rest);
    } else {
        const bool done = item.type == FOps::RenameOperation ? group.renamed : group.answered && wasUndone(item);
        if (!done)
            m_undoItems.append(item);
        if (!done)
            undone.resultEntries.clear();
    }
    if (!undone.resultEntries.isEmpty() && isRedoable(item.type))
        m_redoItems.append(undone);
    Q_EMIT changed();
}

UndoItem UndoHistory::removable(UndoItem item, bool* anyLeft)
{
    if (item.recording.valid()) {
        item.records = item.recording.get();
        item.recording = {};
    }
    UndoItem kept = item;
    kept.resultEntries.clear();
    kept.records.clear();
    QStringList changed;
    QStringList before;
    for (int i = 0; i < item.resultEntries.size(); ++i) {
        const Entry& result = item.resultEntries.at(i);
        const QByteArray path = QFile::encodeName(result.localPath());
        const ResultRecord record = item.records.value(i);
        if (record.whole) {
            const QByteArray now = stateNow(path, QByteArray());
            // Gone already: nothing to take back.
            if (now.isEmpty())
                continue;
            if (i < item.records.size() && now == record.state) {
                kept.resultEntries.append(result);
                kept.records.append(record);
            } else {
                changed.append(result.path());
            }
            continue;
        }
        // Of a result merged into what was there, one entry for each part
        // that is the copy's own.
        for (const ResultPart& part : record.parts) {
            const QByteArray now = stateNow(path, part.path);
            if (now.isEmpty())
                continue;
            const Entry entry =
                part.path.isEmpty() ? result : VFS::ptr()->entry(QFile::decodeName(path + '/' + part.path));
            if (part.state.isEmpty()) {
                before.append(entry.path());
            } else if (now == part.state) {
                kept.resultEntries.append(entry);
                ResultRecord record;
                record.state = now;
                kept.records.append(record);
            } else {
                changed.append(entry.path());
            }
        }
    }
    *anyLeft = !changed.isEmpty() || !before.isEmpty();
    if (*anyLeft)
        showLeftNote(item.type, changed, before);
    return kept;
}

void UndoHistory::moveBack(UndoItem item)
{
    if (item.recording.valid()) {
        item.records = item.recording.get();
        item.recording = {};
    }
    FOps* fops = FOps::ptr();
    UndoItem sent = item;
    sent.resultEntries.clear();
    sent.records.clear();
    QVector<FOpId> ids;
    QMap<QString, int> sentPairs;
    QStringList changed;
    QStringList backChanged;
    const EntryList& results = item.resultEntries;
    for (int i = 0; i + 1 < results.size(); i += 2) {
        const Entry& before = results.at(i);
        const Entry& after = results.at(i + 1);
        const ResultRecord record = item.records.value(i + 1);
        const QByteArray afterPath = QFile::encodeName(after.localPath());
        const QByteArray name = nameOf(afterPath);
        // Sent right after the check, by the paths checked (the same
        // unless the user's way there went through a link of theirs): the
        // service acts by path, on what it finds there then.
        const QByteArray checked = joined(record.folder.path, name);
        const Entry source = checked == afterPath ? after : VFS::ptr()->entry(QFile::decodeName(checked));
        Entry back;
        if (item.type == FOps::RenameOperation) {
            const QByteArray beforePath = QFile::encodeName(before.localPath());
            const QByteArray target = joined(record.back.path, nameOf(beforePath));
            back = target == beforePath ? before : VFS::ptr()->entry(QFile::decodeName(target));
        } else {
            const Entry folder = VFS::ptr()->parent(before);
            const bool same = !folder.isNull() && QFile::encodeName(folder.localPath()) == record.back.path;
            back = same ? folder : VFS::ptr()->entry(QFile::decodeName(record.back.path));
        }
        const Found found = lookAgain(record, name);
        if (found != Found::Same) {
            (found == Found::ItemChanged ? changed : backChanged).append(after.path());
            continue;
        }
        ids.append(item.type == FOps::RenameOperation ? fops->rename(source, back)
                                                      : fops->move(EntryList(source), back));
        sentPairs.insert(source.path(), sent.resultEntries.size());
        sent.resultEntries << before << after;
        sent.records << item.records.value(i) << record;
    }
    if (!changed.isEmpty() || !backChanged.isEmpty())
        showLeftNote(item.type, changed, QStringList(), backChanged);
    startGroup(sent, ids, sentPairs);
}

void UndoHistory::startGroup(const UndoItem& item, const QVector<FOpId>& ids, const QMap<QString, int>& sentPairs)
{
    if (ids.isEmpty())
        return;
    const int group = m_nextGroup++;
    m_pendingGroups.insert(group, PendingGroup{item, 0, false, false, {}, sentPairs});
    for (const FOpId& id : ids) {
        // Without a service every stamp stays unanswered; a stamp seen
        // twice must not be waited for twice.
        if (!m_pendingOperations.contains(id)) {
            m_pendingOperations.insert(id, group);
            ++m_pendingGroups[group].running;
        }
    }
}

void UndoHistory::undo()
{
    if (m_undoItems.isEmpty())
        return;
    const UndoItem item = m_undoItems.takeLast();
    FOps* fops = FOps::ptr();
    QVector<FOpId> ids;
    const EntryList& results = item.resultEntries;
    if (item.type == FOps::TrashOperation) {
        for (const Entry& entry : results)
            ids.append(fops->restore(EntryList(entry)));
    } else if (removesResults(item.type)) {
        // Only what the operation made, as it left it: an edited copy, a
        // folder filled since, or what a copy merged into is the user's.
        bool anyLeft = false;
        const UndoItem kept = removable(item, &anyLeft);
        if (!kept.resultEntries.isEmpty()) {
            startGroup(kept, {fops->remove(kept.resultEntries, false)});
        } else if (!anyLeft && isRedoable(item.type)) {
            // All of it is gone already.
            m_redoItems.append(item);
        }
        Q_EMIT changed();
        return;
    } else if (movesBack(item.type)) {
        if (item.type == FOps::MoveOperation ? results.size() % 2 != 0 : results.size() != 2)
            reportBadData();
        else
            moveBack(item);
    }
    startGroup(item, ids);
    Q_EMIT changed();
}

void UndoHistory::redo()
{
    if (m_redoItems.isEmpty())
        return;
    const UndoItem item = m_redoItems.takeLast();
    FOps* fops = FOps::ptr();
    const EntryList& results = item.resultEntries;
    // What the repeated operation delivers is recorded as a new operation
    // when it ends.
    switch (item.type) {
    case FOps::TrashOperation:
        fops->trash(sourcesOf(item), true);
        break;
    case FOps::CopyOperation:
        fops->copy(sourcesOf(item), item.args.value(destinationKey).value<Entry>());
        break;
    case FOps::MoveOperation:
        fops->move(sourcesOf(item), item.args.value(destinationKey).value<Entry>());
        break;
    case FOps::RenameOperation:
        if (results.size() != 2)
            reportBadData();
        else
            fops->rename(results.at(0), results.at(1));
        break;
    case FOps::MakeDirOperation:
        if (!results.isEmpty())
            fops->makeDir(results.constFirst());
        break;
    case FOps::MakeFileOperation:
        if (!results.isEmpty())
            fops->makeFile(results.constFirst());
        break;
    case FOps::MakeFromTemplateOperation:
        if (!results.isEmpty())
            fops->makeFromTemplate(results.constFirst(),
                                   item.args.value(QStringLiteral("templatePath")).toString());
        break;
    default:
        break;
    }
    Q_EMIT changed();
}

} // namespace Marlin
