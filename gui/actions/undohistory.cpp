#include "actions/undohistory_p.h"

#include "descriptor_p.h"
#include "longpath_p.h"
#include "entry.h"
#include "runtime/madeitem.h"
#include "runtime/movebackitem.h"
#include "runtime/trash.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMessageBox>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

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

// A result as the operation's end delivered it, with the sources it may
// have been copied from.
struct ResultInput
{
    QByteArray path;
    QVector<QByteArray> sources;
};

void recordPlace(ResultRecord* record, const QByteArray& path);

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
            QVector<TreeReader::Counterpart> counterparts;
            for (const QByteArray& source : input.sources) {
                struct stat sourceSt;
                if (::lstat(source.constData(), &sourceSt) == 0)
                    counterparts.append(TreeReader::Counterpart{AT_FDCWD, source, sourceSt});
            }
            reader.parts.clear();
            // Of a copy, each node it made: an edit inside keeps only what
            // it touched.
            QVector<TreeReader::OwnNode> own;
            reader.own = fromSources ? &own : nullptr;
            const TreeReader::Node node = reader.read(AT_FDCWD, input.path, st, QByteArray(), counterparts);
            if (reader.exhausted())
                return ResultRecords();
            record.own = std::move(own);
            if (node.own) {
                record.state = node.state;
                recordPlace(&record, input.path);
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
// for a copy into its own folder under a new name, the sources beside it;
// for an item the copy put into a folder it merged into below the
// destination, the same path below the source of that folder's name.
QVector<QByteArray> counterpartsOf(const QByteArray& result, const QVector<QByteArray>& sources,
                                   const QByteArray& destination)
{
    const QByteArray below = destination.endsWith('/') ? destination : destination + '/';
    const int inner = destination.isEmpty() || !result.startsWith(below) ? -1 : result.indexOf('/', below.size());
    if (inner > below.size()) {
        const QByteArray top = result.mid(below.size(), inner - below.size());
        QVector<QByteArray> merged;
        for (const QByteArray& source : sources) {
            if (source.mid(source.lastIndexOf('/') + 1) == top)
                merged.append(source + result.mid(inner));
        }
        return merged;
    }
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

// Nodes read at most, on the GUI thread as a step's request goes out or
// ends, to follow a tree through it: a larger one that a step copies
// across file systems is taken for changed, and named, rather than hold up
// the window.
constexpr int nodesCarried = 10000;

// A result, or a part below it reached without following a link, read
// now; a null state when nothing is there. nodes, when given, gets each
// node at and below the part, with its state. withContent gives the
// content too, of nodesCarried nodes at most: a null state for more.
TreeReader::Node nodeNow(const QByteArray& result, const QByteArray& part,
                         QVector<TreeReader::OwnNode>* nodes = nullptr, bool withContent = false)
{
    if (result.isEmpty())
        return TreeReader::Node();
    TreeReader reader(false, withContent ? nodesCarried : -1);
    reader.own = nodes;
    reader.withContent = withContent;
    struct stat st;
    if (part.isEmpty()) {
        if (::lstat(result.constData(), &st) != 0)
            return TreeReader::Node();
        return reader.read(AT_FDCWD, result, st, QByteArray(), {});
    }
    Descriptors path;
    int fd = ::open(result.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return TreeReader::Node();
    path.append(fd);
    const QList<QByteArray> names = part.split('/');
    for (int i = 0; i + 1 < names.size(); ++i) {
        fd = ::openat(fd, names.at(i).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return TreeReader::Node();
        path.append(fd);
    }
    if (::fstatat(fd, names.constLast().constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return TreeReader::Node();
    return reader.read(fd, names.constLast(), st, part, {});
}

// The state now of a result, or of a part below it; empty when nothing is
// there.
QByteArray stateNow(const QByteArray& result, const QByteArray& part,
                    QVector<TreeReader::OwnNode>* nodes = nullptr)
{
    return nodeNow(result, part, nodes).state;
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

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name);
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
    const int fd = MoveBackItem::openWithoutLinks(QByteArray(real.get()));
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
    return MoveBackItem::reachFolder(record.path, record.device, record.inode);
}

// Where a result of a copy or creation is, and what it is: the service
// removes it only while it finds it there as that item.
void recordPlace(ResultRecord* record, const QByteArray& path)
{
    record->folder = folderRecord(folderOf(path));
    const Descriptor folder(reopen(record->folder));
    if (folder.isValid())
        record->identity = ItemIdentity::of(folder.get(), nameOf(path));
}

// Where a part below a result is, and what it is: the result's folder by
// the user's way there (recordPlace), the folders below it as they are,
// without a link. Nothing where one of them is a link now.
void recordPartPlace(ResultRecord* record, const QByteArray& result, const QByteArray& part)
{
    if (part.isEmpty()) {
        recordPlace(record, result);
        return;
    }
    const FolderRecord top = folderRecord(folderOf(result));
    const Descriptor topFolder(reopen(top));
    if (!topFolder.isValid())
        return;
    const QByteArray below = folderOf(nameOf(result) + '/' + part);
    const Descriptor folder(
        LongPath::openWithoutLinks(topFolder.get(), below, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!folder.isValid() || ::fstat(folder.get(), &st) != 0)
        return;
    record->folder = FolderRecord{joined(top.path, below), quint64(st.st_dev), quint64(st.st_ino)};
    record->identity = ItemIdentity::of(folder.get(), nameOf(part));
}

// A result of a move or rename, and the folder it goes back to; both empty
// for an old entry. made: a folder the move made for the items of a source
// folder that is still there.
struct MovedInput
{
    QByteArray result;
    QByteArray back;
    bool made = false;
};

bool isFolder(const QByteArray& path)
{
    struct stat st;
    return !path.isEmpty() && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The records of a move's or rename's results.
ResultRecords readMoved(const QVector<MovedInput>& inputs)
{
    ResultRecords records;
    // The results of one operation share a folder or a few.
    QHash<QByteArray, FolderRecord> folders;
    const auto recordOf = [&folders](const QByteArray& path) {
        auto it = folders.find(path);
        if (it == folders.end())
            it = folders.insert(path, folderRecord(path));
        return *it;
    };
    for (const MovedInput& input : inputs) {
        ResultRecord record;
        if (!input.result.isEmpty()) {
            record.folder = recordOf(folderOf(input.result));
            record.back = recordOf(input.back);
            record.madeFolder = input.made;
            // A folder the move emptied and removed is made again on the
            // way back, below the nearest one left.
            for (QByteArray gone = input.back; record.back.path.isEmpty() && MoveBackItem::isGone(gone);) {
                const QByteArray up = folderOf(gone);
                if (up.isEmpty() || up == gone)
                    break;
                record.backFolders =
                    record.backFolders.isEmpty() ? nameOf(gone) : nameOf(gone) + '/' + record.backFolders;
                gone = up;
                record.back = recordOf(gone);
            }
            if (record.back.path.isEmpty())
                record.backFolders.clear();
            Descriptors folder;
            const int fd = reopen(record.folder);
            if (fd >= 0) {
                folder.append(fd);
                record.identity = ItemIdentity::of(fd, nameOf(input.result));
            }
        }
        records.append(record);
    }
    return records;
}

// The folder an item goes back to: the recorded one, and below it the
// folders made again on the way, reached without a link; -1 otherwise.
int reopenBack(const ResultRecord& record)
{
    const int back = reopen(record.back);
    if (back < 0 || record.backFolders.isEmpty())
        return back;
    const int fd = LongPath::openWithoutLinks(back, record.backFolders, O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(back);
    return fd;
}

QByteArray backPathOf(const ResultRecord& record)
{
    return record.backFolders.isEmpty() ? record.back.path : joined(record.back.path, record.backFolders);
}

// A folder the move made, emptied by what went back, goes while it is still
// that folder in the folder it was left in; false when it stays (it holds
// something, or it is another one now).
bool removeEmptied(const ResultRecord& record, const QByteArray& name)
{
    const Descriptor folder(reopen(record.folder));
    if (!folder.isValid())
        return false;
    const ItemIdentity now = ItemIdentity::of(folder.get(), name);
    if (now.isNull() || now.kind != S_IFDIR || !record.identity.isStill(now))
        return false;
    return ::unlinkat(folder.get(), name.constData(), AT_REMOVEDIR) == 0;
}

enum class Found { Same, ItemChanged, ItemGone, BackChanged };

// Whether what is at a result's name goes back as the item the operation
// left (the item itself, or the user's own of its kind saved under its name
// since), in the folder it left it in, and the folder it goes back to still
// the one it came from; both folders reached without a link.
Found lookAgain(const ResultRecord& record, const QByteArray& name)
{
    if (record.identity.isNull())
        return Found::ItemChanged;
    Descriptors folders;
    const int folder = reopen(record.folder);
    if (folder < 0)
        return MoveBackItem::isGone(record.folder.path) ? Found::ItemGone : Found::ItemChanged;
    folders.append(folder);
    struct stat st;
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Found::ItemGone : Found::ItemChanged;
    if (!MoveBackItem::takesBack(record.identity, ItemIdentity::of(folder, name)))
        return Found::ItemChanged;
    const int back = reopen(record.back);
    if (back < 0)
        return Found::BackChanged;
    folders.append(back);
    return Found::Same;
}

// The name an item of a move or rename goes back to: the old entry's of a
// rename, its own of a move.
QByteArray backNameOf(const UndoItem& item, int pair)
{
    const Entry& entry = item.resultEntries.at(item.type == FOps::RenameOperation ? pair : pair + 1);
    return nameOf(QFile::encodeName(entry.localPath()));
}

bool isAtOrBelow(const QByteArray& path, const QByteArray& place)
{
    return path == place || (path.startsWith(place) && path.at(place.size()) == '/');
}

// A path below a result at or below a part of it; every one for the
// result itself (an empty part).
bool isInPart(const QByteArray& path, const QByteArray& part)
{
    return part.isEmpty() || isAtOrBelow(path, part);
}

// A path below a result as the path below a part of it, which it is at or
// below ("" for the part).
QByteArray belowPart(const QByteArray& path, const QByteArray& part)
{
    return part.isEmpty() ? path : path.mid(part.size() + 1);
}

using CarriedNodes = QHash<QByteArray, CarriedNode>;

// Of the nodes read now at and below a part of a result (nodeNow), those
// the copy made there and still as it left them, by their paths below the
// part: each file and link by its state, change time included; each
// folder that is still the one it made, with its content only where all
// in it is as the copy left it and nothing was added.
CarriedNodes asMade(const QVector<TreeReader::OwnNode>& own, const QByteArray& part,
                    const QVector<TreeReader::OwnNode>& now)
{
    QHash<QByteArray, const TreeReader::OwnNode*> made;
    for (const TreeReader::OwnNode& node : own) {
        if (isInPart(node.path, part))
            made.insert(node.path, &node);
    }
    QSet<QByteArray> read;
    for (const TreeReader::OwnNode& node : now)
        read.insert(node.path);
    // The folders in which something changed, went or came.
    QSet<QByteArray> partly;
    const auto spoil = [&](const QByteArray& path) {
        for (QByteArray at = path; at != part && !at.isEmpty();) {
            const int slash = at.lastIndexOf('/');
            at = slash < 0 ? QByteArray() : at.left(slash);
            partly.insert(at);
        }
    };
    for (auto it = made.cbegin(); it != made.cend(); ++it) {
        if (!read.contains(it.key()))
            spoil(it.key());
    }
    CarriedNodes found;
    for (const TreeReader::OwnNode& node : now) {
        const TreeReader::OwnNode* was = made.value(node.path);
        const bool folder = node.seen.kind == S_IFDIR;
        if (!was || (folder ? !was->seen.isStill(node.seen) : was->state != node.state)) {
            spoil(node.path);
            continue;
        }
        found.insert(belowPart(node.path, part), CarriedNode{node.seen.kind, node.content});
    }
    for (const QByteArray& folder : qAsConst(partly)) {
        const auto it = found.find(belowPart(folder, part));
        if (it != found.end())
            it->content.clear();
    }
    return found;
}

// A node of a result back at path after the history's own steps carried
// it away and back: the record takes what of it arrived as it was carried
// (kept, by the path below it) as it is now, read as now (by the path
// below it). A step within the file system gave the node a new change
// time, a trash and restore across file systems new nodes. A folder whose
// content did not all arrive so is taken only as the same folder: what in
// it is the copy's is then told node by node.
void takeAsLeft(ResultRecord* record, const QByteArray& result, const QByteArray& path,
                const QByteArray& state, const QHash<QByteArray, const TreeReader::OwnNode*>& now,
                const CarriedNodes& kept)
{
    const QByteArray part = path.mid(result.size() + 1);
    if (part.isEmpty() && record->whole && !kept.value(QByteArray()).content.isEmpty()) {
        record->state = state;
        const Descriptor folder(reopen(record->folder));
        const ItemIdentity identity =
            folder.isValid() ? ItemIdentity::of(folder.get(), nameOf(path)) : ItemIdentity();
        if (!identity.isNull())
            record->identity = identity;
    }
    QHash<QByteArray, int> parts;
    for (int i = 0; i < record->parts.size(); ++i)
        parts.insert(record->parts.at(i).path, i);
    for (TreeReader::OwnNode& node : record->own) {
        if (!isInPart(node.path, part))
            continue;
        const QByteArray below = belowPart(node.path, part);
        const auto carried = kept.constFind(below);
        const TreeReader::OwnNode* arrived = now.value(below);
        if (carried == kept.cend() || !arrived)
            continue;
        node.seen = arrived->seen;
        if (carried->content.isEmpty())
            continue;
        const auto at = parts.constFind(node.path);
        if (at != parts.cend() && record->parts.at(*at).state == node.state)
            record->parts[*at].state = arrived->state;
        node.state = arrived->state;
    }
}

// An item the service moved back that is a node other than the one the
// records name: a copy made across file systems, or the user's own node
// that took the item's name since (an editor's save) and went back as it.
// Where it is now and what it is; held by the folder it came back to.
struct ArrivedBack
{
    int folder;
    QByteArray name;
    ItemIdentity identity;
    QByteArray place;

    // A node below the item (the item itself for an empty path), opened
    // with flags and reached without a link; -1 when the item is no longer
    // at its name.
    int open(const QByteArray& relative, int flags) const
    {
        const Descriptor top(::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!top.isValid() || ::fstat(top.get(), &st) != 0 || quint64(st.st_dev) != identity.device
            || quint64(st.st_ino) != identity.inode)
            return -1;
        return LongPath::openWithoutLinks(top.get(), relative, flags | O_CLOEXEC);
    }

    // Whether a node is the user's own (ItemIdentity::usersOwn) and on the
    // item's file system: the service's copy or the user's own, not put
    // there by another user since.
    bool isOwn(const ItemIdentity& node) const { return node.device == identity.device && node.usersOwn; }

    // What the node at a path at or below the item is now.
    ItemIdentity identityAt(const QByteArray& path) const
    {
        const QByteArray relative = path.mid(place.size() + 1);
        if (relative.isEmpty())
            return identity;
        const Descriptor parent(open(folderOf(relative), O_PATH | O_DIRECTORY));
        return parent.isValid() ? ItemIdentity::of(parent.get(), nameOf(relative)) : ItemIdentity();
    }

    // A folder record at or below the item brought up to date, unless the
    // folder recorded is still there.
    void follow(FolderRecord* record) const
    {
        if (!isAtOrBelow(record->path, place))
            return;
        const Descriptor recorded(reopen(*record));
        if (recorded.isValid())
            return;
        const ItemIdentity now = identityAt(record->path);
        if (now.kind == S_IFDIR && isOwn(now)) {
            record->device = now.device;
            record->inode = now.inode;
        }
    }
};

// Of a copy's result, a part the copy made that changed since: what in it
// is still as the copy left it goes, each node by itself, and each folder
// the copy made once that has left it empty; what the user changed or
// added stays.
class ChangedPart
{
public:
    // result: the result's path, entry its entry; own: its record's nodes
    // the copy made.
    ChangedPart(const QByteArray& result, const Entry& entry, const QVector<TreeReader::OwnNode>& own,
                UndoItem* sent, LeftInPlace* left)
        : m_result(result),
          m_entry(entry),
          m_sent(sent),
          m_left(left)
    {
        for (const TreeReader::OwnNode& node : own) {
            m_made.insert(node.path, &node);
            if (!node.path.isEmpty())
                m_madeIn[parentOf(node.path)].append(&node);
        }
    }

    // The part at path below the result (empty: the result itself), read
    // again.
    void take(const QByteArray& path)
    {
        m_now.clear();
        m_nowIn.clear();
        m_found.clear();
        stateNow(m_result, path, &m_found);
        for (const TreeReader::OwnNode& node : qAsConst(m_found)) {
            m_now.insert(node.path, &node);
            if (node.path != path)
                m_nowIn[parentOf(node.path)].append(node.path);
        }
        const TreeReader::OwnNode* made = m_made.value(path);
        const TreeReader::OwnNode* found = m_now.value(path);
        if (!found)
            return;
        if (made && isStillFolder(*made, *found)) {
            if (takeIn(path))
                (void)send(path, QByteArray(), true);
        } else {
            m_left->changed.append(entryAt(path).path());
        }
    }

private:
    static QByteArray parentOf(const QByteArray& path)
    {
        const int slash = path.lastIndexOf('/');
        return slash < 0 ? QByteArray() : path.left(slash);
    }

    // A folder the copy made, still that folder: its kind, and its number
    // where the file system keeps it (not on FAT and exFAT).
    static bool isStillFolder(const TreeReader::OwnNode& made, const TreeReader::OwnNode& found)
    {
        return made.seen.kind == S_IFDIR && made.seen.isStill(found.seen);
    }

    Entry entryAt(const QByteArray& path) const
    {
        return path.isEmpty() ? m_entry : VFS::ptr()->entry(QFile::decodeName(m_result + '/' + path));
    }

    // Sends the node at path, unless the way to it below the result is a
    // link by now: then it stays, named.
    bool send(const QByteArray& path, const QByteArray& state, bool emptied)
    {
        ResultRecord record;
        record.state = state;
        record.emptied = emptied;
        recordPartPlace(&record, m_result, path);
        if (record.identity.isNull()) {
            m_left->changed.append(entryAt(path).path());
            return false;
        }
        m_sent->resultEntries.append(entryAt(path));
        m_sent->records.append(record);
        return true;
    }

    // Takes what the folder at path holds of the copy's, bottom up; whether
    // that leaves it empty.
    bool takeIn(const QByteArray& folder)
    {
        bool empties = true;
        // Anything the copy did not make keeps the folder, which is named
        // for it.
        for (const QByteArray& path : m_nowIn.value(folder)) {
            if (!m_made.contains(path)) {
                m_left->changed.append(entryAt(folder).path());
                empties = false;
                break;
            }
        }
        for (const TreeReader::OwnNode* made : m_madeIn.value(folder)) {
            const TreeReader::OwnNode* found = m_now.value(made->path);
            // Removed by the user since.
            if (!found)
                continue;
            if (found->state == made->state) {
                if (!send(made->path, made->state, false))
                    empties = false;
                continue;
            }
            if (!isStillFolder(*made, *found))
                m_left->changed.append(entryAt(made->path).path());
            else if (takeIn(made->path) && send(made->path, QByteArray(), true))
                continue;
            empties = false;
        }
        return empties;
    }

    const QByteArray m_result;
    const Entry m_entry;
    UndoItem* m_sent;
    LeftInPlace* m_left;
    QHash<QByteArray, const TreeReader::OwnNode*> m_made;
    QHash<QByteArray, QVector<const TreeReader::OwnNode*>> m_madeIn;
    // What is at and below the part now.
    QVector<TreeReader::OwnNode> m_found;
    QHash<QByteArray, const TreeReader::OwnNode*> m_now;
    QHash<QByteArray, QVector<QByteArray>> m_nowIn;
};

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
// there before, what is no longer there, or what has no longer the folder it
// came from to go back to.
void showLeftNote(int type, const LeftInPlace& left)
{
    const char* title = type == FOps::CopyOperation ? QT_TRANSLATE_NOOP("Marlin::UndoManager", "Undo copying")
        : type == FOps::MoveOperation               ? QT_TRANSLATE_NOOP("Marlin::UndoManager", "Undo moving")
        : type == FOps::RenameOperation             ? QT_TRANSLATE_NOOP("Marlin::UndoManager", "Undo renaming")
                                                    : QT_TRANSLATE_NOOP("Marlin::UndoManager", "Undo creation");
    QStringList sections;
    if (!left.changed.isEmpty()) {
        sections << translated(QT_TRANSLATE_NOOP("Marlin::UndoManager", "Changed since, and so left in place:"))
                + QLatin1Char('\n') + listed(left.changed);
    }
    if (!left.before.isEmpty()) {
        sections << translated(QT_TRANSLATE_NOOP("Marlin::UndoManager",
                                                 "There before the copy, and so left in place:"))
                + QLatin1Char('\n') + listed(left.before);
    }
    if (!left.gone.isEmpty()) {
        sections << translated(QT_TRANSLATE_NOOP("Marlin::UndoManager", "No longer there, and so not moved back:"))
                + QLatin1Char('\n') + listed(left.gone);
    }
    if (!left.backChanged.isEmpty()) {
        sections << translated(QT_TRANSLATE_NOOP("Marlin::UndoManager",
                                                 "The folder it came from changed since, and so left in place:"))
                + QLatin1Char('\n') + listed(left.backChanged);
    }
    auto* box = new QMessageBox(QMessageBox::Information, translated(title),
                                sections.join(QStringLiteral("\n\n")), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("undoChangedNote"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

// Whether a result of a copy or creation, or a part of one, that an undo
// sent is no longer what the operation left; a folder sent to go once
// emptied, whether it went.
bool isTakenBack(const Entry& result, const ResultRecord& record)
{
    const QByteArray now = stateNow(QFile::encodeName(result.localPath()), QByteArray());
    return record.emptied ? now.isEmpty() : now != record.state;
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
            if (isTakenBack(results.at(i), item.records.value(i)))
                return true;
        }
        return false;
    }
}

// The sources a redo of a copy copies again: those of the results that
// anything was taken back of (removed, what is still to be undone).
EntryList copiedAgain(const UndoItem& copy, const UndoItem& removed)
{
    QVector<QByteArray> sources;
    for (const Entry& source : sourcesOf(copy))
        sources.append(QFile::encodeName(source.localPath()));
    const QByteArray destination = QFile::encodeName(copy.args.value(destinationKey).value<Entry>().localPath());
    QVector<QByteArray> taken;
    for (int i = 0; i < removed.resultEntries.size(); ++i) {
        if (isTakenBack(removed.resultEntries.at(i), removed.records.value(i)))
            taken.append(QFile::encodeName(removed.resultEntries.at(i).localPath()));
    }
    QSet<QByteArray> again;
    for (const Entry& result : copy.resultEntries) {
        const QByteArray path = QFile::encodeName(result.localPath());
        if (std::none_of(taken.cbegin(), taken.cend(), [&](const QByteArray& part) { return isAtOrBelow(part, path); }))
            continue;
        const QVector<QByteArray> from = counterpartsOf(path, sources, destination);
        // Not known where it came from: all of them, as the copy had them.
        if (from.isEmpty())
            return sourcesOf(copy);
        for (const QByteArray& source : from)
            again.insert(source);
    }
    EntryList sourcesAgain;
    for (const Entry& source : sourcesOf(copy)) {
        const QByteArray path = QFile::encodeName(source.localPath());
        // An item put into a folder merged into came from below the source.
        const auto below = [&path](const QByteArray& from) { return isAtOrBelow(from, path); };
        if (std::any_of(again.cbegin(), again.cend(), below))
            sourcesAgain << source;
    }
    return sourcesAgain;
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
    // Direct: the items are read before the request goes out.
    connect(FOps::ptr(), &FOps::itemsLeaving, this, &UndoHistory::itemsLeaving, Qt::DirectConnection);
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
    stepEnded(id, result, entries);
    const auto pending = m_pendingOperations.find(id);
    if (pending != m_pendingOperations.end()) {
        const int group = pending.value();
        m_pendingOperations.erase(pending);
        const auto it = m_pendingGroups.find(group);
        if (it == m_pendingGroups.end())
            return;
        noteAnswer(*it, id, result);
        if (removesResults(it->item.type))
            noteLeft(*it, entries);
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
    item.serial = m_nextSerial++;
    // Taken now, when the operation has just ended: what the user changes
    // later is not the operation's to take back.
    if (removesResults(type)) {
        const bool fromSources = type == FOps::CopyOperation;
        QVector<QByteArray> sources;
        QByteArray destination;
        if (fromSources) {
            for (const Entry& source : sourcesOf(item)) {
                const QByteArray path = QFile::encodeName(source.localPath());
                if (!path.isEmpty())
                    sources.append(path);
            }
            destination = QFile::encodeName(args.value(destinationKey).value<Entry>().localPath());
        }
        QVector<ResultInput> inputs;
        for (const Entry& entry : entries) {
            const QByteArray path = QFile::encodeName(entry.localPath());
            inputs.append(ResultInput{
                path, fromSources ? counterpartsOf(path, sources, destination) : QVector<QByteArray>()});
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
        // Each new entry with the folder its old one was in. A folder of
        // the move whose source is still there is one it made for what it
        // moved of that source, which is listed apart.
        QVector<MovedInput> inputs(entries.size());
        for (int i = 1; i < entries.size(); i += 2) {
            const QByteArray old = QFile::encodeName(entries.at(i - 1).localPath());
            const QByteArray result = QFile::encodeName(entries.at(i).localPath());
            inputs[i] = MovedInput{result, folderOf(old),
                                   type == FOps::MoveOperation && isFolder(old) && isFolder(result)};
        }
        item.records = readMoved(inputs);
    }
    m_undoItems.append(item);
    Q_EMIT changed();
}

void UndoHistory::noteAnswer(PendingGroup& group, const FOpId& id, int result)
{
    // -1: refused or failed (a rename onto a name taken since, a move of
    // what is no longer there).
    if (result == -1)
        return;
    group.answered = true;
    const int pair = group.sentPairs.value(id.stamp(), -1);
    // Cancelled by the user in the progress window: not moved back, and so
    // still to be undone, with nothing to note.
    if (pair < 0 || result == MoveBackItem::Cancelled)
        return;
    if (result == 0) {
        group.movedBack.insert(pair);
        group.renamed = group.item.type == FOps::RenameOperation;
    } else if (result == MoveBackItem::ItemChanged || result == MoveBackItem::BackChanged
               || result == MoveBackItem::ItemGone) {
        // Left in place by the service: what it found there then was not
        // what the operation left.
        group.leftPairs.insert(pair);
        const QString path = group.item.resultEntries.value(pair + 1).path();
        (result == MoveBackItem::ItemChanged ? group.left.changed
             : result == MoveBackItem::ItemGone ? group.left.gone
                                                : group.left.backChanged)
            .append(path);
    }
}

void UndoHistory::noteLeft(PendingGroup& group, const EntryList& left)
{
    // Not the operation's when the service came to remove it: no longer
    // the undo's to take back, nor the redo's to make again.
    UndoItem& item = group.item;
    for (const Entry& entry : left) {
        int i = 0;
        while (i < item.resultEntries.size() && item.resultEntries.at(i).path() != entry.path())
            ++i;
        if (i == item.resultEntries.size())
            continue;
        group.left.changed.append(entry.path());
        group.leftPairs.insert(i);
        item.resultEntries.removeAt(i);
        if (i < item.records.size())
            item.records.removeAt(i);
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
        // The folders the move made, deepest first: each goes once what went
        // back has left it empty, and stays to be undone with what is still
        // to be moved back from it.
        QSet<int> madeGone;
        QSet<int> madeKept;
        for (int i = item.resultEntries.size() - 2; i >= 0; i -= 2) {
            const ResultRecord& record = item.records.value(i + 1);
            if (!record.madeFolder)
                continue;
            const QByteArray made = QFile::encodeName(item.resultEntries.at(i + 1).localPath());
            bool still = false;
            for (int j = i + 2; j + 1 < item.resultEntries.size() && !still; j += 2) {
                const bool waits = item.records.value(j + 1).madeFolder
                    ? madeKept.contains(j)
                    : !group.movedBack.contains(j) && !group.leftPairs.contains(j);
                still = waits && isAtOrBelow(QFile::encodeName(item.resultEntries.at(j + 1).localPath()), made);
            }
            if (still)
                madeKept.insert(i);
            else if (removeEmptied(record, nameOf(made)))
                madeGone.insert(i);
        }
        for (int i = 0; i + 1 < item.resultEntries.size(); i += 2) {
            const bool made = item.records.value(i + 1).madeFolder;
            // What the service left in place is no longer the operation's,
            // nor a folder it made that kept something else.
            if (group.leftPairs.contains(i) || (made && !madeGone.contains(i) && !madeKept.contains(i)))
                continue;
            UndoItem& to = group.movedBack.contains(i) || madeGone.contains(i) ? undone : rest;
            to.resultEntries << item.resultEntries.at(i) << item.resultEntries.at(i + 1);
            to.records << item.records.value(i) << item.records.value(i + 1);
        }
        // Redone: each source that anything went back from.
        for (const Entry& source : sourcesOf(item)) {
            const QByteArray path = QFile::encodeName(source.localPath());
            for (int i = 0; i < undone.resultEntries.size(); i += 2) {
                const Entry& old = undone.resultEntries.at(i);
                if (old.path() == source.path()
                    || (!path.isEmpty() && isAtOrBelow(QFile::encodeName(old.localPath()), path))) {
                    sources << source;
                    break;
                }
            }
        }
        undone.args.insert(sourcesKey, QVariant::fromValue(sources));
        if (!rest.resultEntries.isEmpty())
            m_undoItems.append(rest);
        for (const int pair : group.movedBack)
            followMovedBack(item.records.value(pair + 1), backNameOf(item, pair));
    } else {
        const bool done = item.type == FOps::RenameOperation ? group.renamed : group.answered && wasUndone(item);
        // Of a copy, what is still to be undone is the whole of it, as it
        // was recorded: the parts sent are only what the undo found then.
        const bool copy = item.type == FOps::CopyOperation && !group.original.resultEntries.isEmpty();
        if (!done && group.leftPairs.isEmpty())
            m_undoItems.append(copy ? group.original : item);
        if (!done)
            undone.resultEntries.clear();
        else if (copy)
            undone.args.insert(sourcesKey, QVariant::fromValue(copiedAgain(group.original, item)));
    }
    if (!undone.resultEntries.isEmpty() && isRedoable(item.type))
        m_redoItems.append(undone);
    if (!group.left.isEmpty())
        showLeftNote(item.type, group.left);
    Q_EMIT changed();
}

ResultPlaces UndoHistory::resultPlaces()
{
    ResultPlaces places;
    for (int n = 0; n < m_undoItems.size(); ++n) {
        const UndoItem& item = m_undoItems.at(n);
        if (!removesResults(item.type))
            continue;
        for (int i = 0; i < item.resultEntries.size(); ++i) {
            const QByteArray result = QFile::encodeName(item.resultEntries.at(i).localPath());
            if (!result.isEmpty())
                places[result].append(qMakePair(n, i));
        }
    }
    return places;
}

bool UndoHistory::carries(const QByteArray& path, const ResultPlaces& places, Carried* carried)
{
    // As the operation left it: looked up by its own path and those of the
    // folders above it, the newest record first.
    for (int end = path.size(); end > 0 && !places.isEmpty(); end = path.lastIndexOf('/', end - 1)) {
        const auto found = places.constFind(path.left(end));
        if (found == places.cend())
            continue;
        const QByteArray& result = found.key();
        const QByteArray part = path.mid(result.size() + 1);
        QVector<TreeReader::OwnNode> nodes;
        const TreeReader::Node now = nodeNow(result, part, &nodes, true);
        if (now.state.isEmpty())
            return false;
        for (int i = found->size() - 1; i >= 0; --i) {
            const QPair<int, int>& place = found->at(i);
            UndoItem& item = m_undoItems[place.first];
            if (item.recording.valid()) {
                item.records = item.recording.get();
                item.recording = {};
            }
            if (place.second >= item.records.size())
                continue;
            const ResultRecord& record = item.records.at(place.second);
            CarriedNodes carriedNodes;
            if (part.isEmpty() && record.whole && record.state == now.state) {
                for (const TreeReader::OwnNode& node : qAsConst(nodes))
                    carriedNodes.insert(node.path, CarriedNode{node.seen.kind, node.content});
            } else {
                carriedNodes = asMade(record.own, part, nodes);
            }
            if (!carriedNodes.isEmpty()) {
                *carried = Carried{path, RecordAt{item.serial, place.second}, carriedNodes, {}, {}};
                return true;
            }
        }
    }
    // As a step of the history's left it away from there, or in a folder
    // a step left so: all of that as the step left it.
    for (int end = path.size(); end > 0 && !m_away.isEmpty(); end = path.lastIndexOf('/', end - 1)) {
        const auto away = m_away.constFind(path.left(end));
        if (away == m_away.cend())
            continue;
        const QByteArray state = nodeNow(away.key(), QByteArray(), nullptr, true).state;
        if (state.isEmpty() || state != away->state)
            return false;
        const QByteArray part = path.mid(end + 1);
        CarriedNodes carriedNodes;
        for (auto node = away->nodes.cbegin(); node != away->nodes.cend(); ++node) {
            if (isInPart(node.key(), part))
                carriedNodes.insert(belowPart(node.key(), part), *node);
        }
        if (carriedNodes.isEmpty())
            return false;
        *carried = Carried{away->home + path.mid(end), away->record, carriedNodes, {}, {}};
        return true;
    }
    return false;
}

void UndoHistory::itemsLeaving(const FOpId& id, FOps::OperationType type, const EntryList& items)
{
    if (type != FOps::RenameOperation && type != FOps::MoveOperation && type != FOps::TrashOperation
        && type != FOps::RestoreOperation)
        return;
    const ResultPlaces places = resultPlaces();
    if (places.isEmpty() && m_away.isEmpty())
        return;
    CarryingStep step;
    step.type = type;
    for (const Entry& item : items) {
        const QByteArray path = QFile::encodeName(item.localPath());
        Carried carried;
        if (path.isEmpty() || !carries(path, places, &carried))
            continue;
        // Back to where the trash's record says.
        if (type == FOps::RestoreOperation) {
            carried.to = QFile::encodeName(Trash::ptr()->registeredFilePath(item.localPath()));
            if (carried.to.isEmpty())
                continue;
        }
        step.nodes.insert(path, carried);
    }
    if (!step.nodes.isEmpty())
        m_carrying.insert(id, step);
}

void UndoHistory::stepEnded(const FOpId& id, int result, const EntryList& entries)
{
    const auto it = m_carrying.find(id);
    if (it == m_carrying.end())
        return;
    const CarryingStep step = *it;
    m_carrying.erase(it);
    // Where each node went: (from, to).
    QVector<QPair<QByteArray, QByteArray>> went;
    switch (step.type) {
    case FOps::RenameOperation:
    case FOps::MoveOperation:
        // (old, new) pairs.
        for (int i = 0; i + 1 < entries.size(); i += 2) {
            went.append(qMakePair(QFile::encodeName(entries.at(i).localPath()),
                                  QFile::encodeName(entries.at(i + 1).localPath())));
        }
        break;
    case FOps::TrashOperation:
        // Each one's place in the trash, whose record names where it was.
        for (const Entry& entry : entries) {
            went.append(qMakePair(QFile::encodeName(Trash::ptr()->registeredFilePath(entry.localPath())),
                                  QFile::encodeName(entry.localPath())));
        }
        break;
    default:
        // A restore or a move back: where the request said, once it left.
        for (auto node = step.nodes.cbegin(); node != step.nodes.cend(); ++node) {
            struct stat st;
            const bool left = step.type == FOps::RestoreOperation
                ? ::lstat(node.key().constData(), &st) != 0 && errno == ENOENT
                : result == 0;
            if (left)
                went.append(qMakePair(node.key(), node->to));
        }
        break;
    }
    for (const QPair<QByteArray, QByteArray>& move : qAsConst(went)) {
        const auto node = step.nodes.constFind(move.first);
        if (node == step.nodes.cend() || move.second.isEmpty())
            continue;
        m_away.remove(move.first);
        arrived(move.second, *node);
    }
}

void UndoHistory::arrived(const QByteArray& path, const Carried& carried)
{
    QVector<TreeReader::OwnNode> nodes;
    const TreeReader::Node now = nodeNow(path, QByteArray(), &nodes, true);
    if (now.state.isEmpty())
        return;
    QHash<QByteArray, const TreeReader::OwnNode*> at;
    for (const TreeReader::OwnNode& node : qAsConst(nodes))
        at.insert(node.path, &node);
    // What holds what it held: anything else changed on the way (while a
    // job copied it), or is not what was carried.
    CarriedNodes kept;
    for (auto node = carried.nodes.cbegin(); node != carried.nodes.cend(); ++node) {
        const TreeReader::OwnNode* arrived = at.value(node.key());
        if (!arrived || arrived->seen.kind != node->kind)
            continue;
        if (node->kind == S_IFDIR)
            kept.insert(node.key(), CarriedNode{node->kind, node->content == arrived->content ? node->content : QByteArray()});
        else if (!node->content.isEmpty() && node->content == arrived->content)
            kept.insert(node.key(), *node);
    }
    if (kept.isEmpty())
        return;
    if (path != carried.home) {
        m_away.insert(path, Carried{carried.home, carried.record, kept, now.state, QByteArray()});
        return;
    }
    for (UndoItem& item : m_undoItems) {
        const RecordAt& record = carried.record;
        if (item.serial != record.serial || record.result >= item.records.size())
            continue;
        const QByteArray result = QFile::encodeName(item.resultEntries.at(record.result).localPath());
        if (isAtOrBelow(path, result))
            takeAsLeft(&item.records[record.result], result, path, now.state, at, kept);
    }
}

void UndoHistory::followMovedBack(const ResultRecord& moved, const QByteArray& backName)
{
    const Descriptor back(reopenBack(moved));
    if (!back.isValid())
        return;
    const ItemIdentity arrived = ItemIdentity::of(back.get(), backName);
    // Moved by a rename: still the item the records name.
    if (arrived.isNull() || arrived == moved.identity)
        return;
    const ArrivedBack arrival{back.get(), backName, arrived, joined(backPathOf(moved), backName)};
    if (!arrival.isOwn(arrived))
        return;
    for (UndoItem& item : m_undoItems) {
        if (!movesBack(item.type))
            continue;
        for (int i = 1; i < item.resultEntries.size() && i < item.records.size(); i += 2) {
            ResultRecord& record = item.records[i];
            if (record.identity.isNull())
                continue;
            const QByteArray at =
                joined(record.folder.path, nameOf(QFile::encodeName(item.resultEntries.at(i).localPath())));
            arrival.follow(&record.folder);
            arrival.follow(&record.back);
            if (!isAtOrBelow(at, arrival.place))
                continue;
            // The node now at the place of the one recorded, where it goes
            // back as that one.
            const ItemIdentity now = arrival.identityAt(at);
            if (now != record.identity && arrival.isOwn(now)
                && MoveBackItem::takesBack(record.identity, now))
                record.identity = now;
        }
    }
}

UndoItem UndoHistory::removable(const UndoItem& item, LeftInPlace* left)
{
    UndoItem kept = item;
    kept.resultEntries.clear();
    kept.records.clear();
    const bool copy = item.type == FOps::CopyOperation;
    for (int i = 0; i < item.resultEntries.size(); ++i) {
        const Entry& result = item.resultEntries.at(i);
        const QByteArray path = QFile::encodeName(result.localPath());
        const ResultRecord record = item.records.value(i);
        // Of a copy, what in a part that changed is still the copy's.
        std::unique_ptr<ChangedPart> changedPart;
        const auto takeChanged = [&](const QByteArray& part) {
            if (!changedPart)
                changedPart.reset(new ChangedPart(path, result, record.own, &kept, left));
            changedPart->take(part);
        };
        if (record.whole) {
            const QByteArray state = stateNow(path, QByteArray());
            // Gone already: nothing to take back.
            if (state.isEmpty())
                continue;
            if (i < item.records.size() && state == record.state) {
                kept.resultEntries.append(result);
                kept.records.append(record);
            } else if (copy && !record.own.isEmpty()) {
                takeChanged(QByteArray());
            } else {
                left->changed.append(result.path());
            }
        } else {
            // Of a result merged into what was there, one entry for each
            // part that is the copy's own.
            for (const ResultPart& part : record.parts) {
                const QByteArray state = stateNow(path, part.path);
                if (state.isEmpty())
                    continue;
                const Entry entry =
                    part.path.isEmpty() ? result : VFS::ptr()->entry(QFile::decodeName(path + '/' + part.path));
                if (part.state.isEmpty()) {
                    left->before.append(entry.path());
                } else if (state == part.state) {
                    kept.resultEntries.append(entry);
                    ResultRecord partRecord;
                    partRecord.state = state;
                    recordPlace(&partRecord, part.path.isEmpty() ? path : path + '/' + part.path);
                    kept.records.append(partRecord);
                } else if (copy && !record.own.isEmpty()) {
                    takeChanged(part.path);
                } else {
                    left->changed.append(entry.path());
                }
            }
        }
    }
    return kept;
}

void UndoHistory::moveBack(const UndoItem& item)
{
    FOps* fops = FOps::ptr();
    UndoItem sent = item;
    sent.resultEntries.clear();
    sent.records.clear();
    QVector<FOpId> ids;
    QMap<QString, int> sentPairs;
    LeftInPlace left;
    const EntryList& results = item.resultEntries;
    bool anyMade = false;
    const ResultPlaces places = resultPlaces();
    for (int i = 0; i + 1 < results.size(); i += 2) {
        const Entry& before = results.at(i);
        const Entry& after = results.at(i + 1);
        const ResultRecord record = item.records.value(i + 1);
        const QByteArray name = nameOf(QFile::encodeName(after.localPath()));
        // A folder the move made for some of a folder's items stays where
        // it is: those items go back one by one, and it goes once they
        // have left it (finishGroup).
        if (record.madeFolder) {
            anyMade = true;
            sent.resultEntries << before << after;
            sent.records << item.records.value(i) << record;
            continue;
        }
        // Checked here first, so that what changed long since is not sent;
        // the service checks again where it acts.
        const Found found = lookAgain(record, name);
        if (found != Found::Same) {
            (found == Found::ItemChanged ? left.changed
                 : found == Found::ItemGone ? left.gone
                                            : left.backChanged)
                .append(after.path());
            continue;
        }
        // By the paths checked (the same unless the user's way there went
        // through a link of theirs), with what the item and both folders
        // were.
        MoveBackItem back;
        back.folder = record.folder.path;
        back.folderDevice = record.folder.device;
        back.folderInode = record.folder.inode;
        back.name = name;
        back.identity = record.identity;
        back.back = record.back.path;
        back.backDevice = record.back.device;
        back.backInode = record.back.inode;
        back.backName = backNameOf(item, i);
        back.backFolders = record.backFolders;
        // Read before the request goes out, by the paths the operation
        // named.
        const QByteArray at = QFile::encodeName(after.localPath());
        Carried carried;
        const bool carrying = carries(at, places, &carried);
        const FOpId id = fops->moveBack(back);
        if (carrying) {
            carried.to = QFile::encodeName(before.localPath());
            CarryingStep& step = m_carrying[id];
            step.type = FOps::UnknownOperation;
            step.nodes.insert(at, carried);
        }
        ids.append(id);
        sentPairs.insert(id.stamp(), sent.resultEntries.size());
        sent.resultEntries << before << after;
        sent.records << item.records.value(i) << record;
    }
    if (ids.isEmpty()) {
        // Nothing to wait for: the folders the move made go at once.
        if (anyMade)
            finishGroup(PendingGroup{sent, 0, false, false, {}, {}, sentPairs, left, {}});
        else if (!left.isEmpty())
            showLeftNote(item.type, left);
        return;
    }
    startGroup(sent, ids, sentPairs, left);
}

void UndoHistory::startGroup(const UndoItem& item, const QVector<FOpId>& ids, const QMap<QString, int>& sentPairs,
                             const LeftInPlace& left, const UndoItem& original)
{
    if (ids.isEmpty())
        return;
    const int group = m_nextGroup++;
    m_pendingGroups.insert(group, PendingGroup{item, 0, false, false, {}, {}, sentPairs, left, original});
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
        // One request, one job and one row, however many items: each is
        // restored by itself within it, a question or failure of one
        // leaving the others going.
        ids.append(fops->restore(results));
    } else if (removesResults(item.type)) {
        // Only what the operation made, as it left it: an edited copy, a
        // folder filled since, or what a copy merged into is the user's.
        UndoItem recorded = item;
        if (recorded.recording.valid()) {
            recorded.records = recorded.recording.get();
            recorded.recording = {};
        }
        LeftInPlace left;
        const UndoItem kept = removable(recorded, &left);
        const bool anyLeft = !left.isEmpty();
        if (anyLeft)
            showLeftNote(item.type, left);
        if (!kept.resultEntries.isEmpty()) {
            // With what each was; the service checks it again where it
            // removes it.
            QVector<MadeItem> items;
            for (int i = 0; i < kept.resultEntries.size(); ++i) {
                const ResultRecord& record = kept.records.at(i);
                MadeItem made;
                made.folder = record.folder.path;
                made.folderDevice = record.folder.device;
                made.folderInode = record.folder.inode;
                made.name = nameOf(QFile::encodeName(kept.resultEntries.at(i).localPath()));
                made.identity = record.identity;
                made.state = record.state;
                items.append(made);
            }
            // Some of it found as the copy left it: a later undo that finds
            // all of it changed has its one more try again.
            recorded.retried = false;
            startGroup(kept, {fops->removeMade(kept.resultEntries, items)}, {}, {},
                       item.type == FOps::CopyOperation ? recorded : UndoItem());
        } else if (!anyLeft && isRedoable(item.type)) {
            // All of it is gone already.
            m_redoItems.append(item);
        } else if (item.type == FOps::CopyOperation && !left.changed.isEmpty() && !recorded.retried) {
            // Nothing taken back, as it changed since: once more, for when
            // the user has put it back.
            recorded.retried = true;
            m_undoItems.append(recorded);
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
