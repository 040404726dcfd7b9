#include "actions/undohistory_p.h"

#include "descriptor_p.h"
#include "entry.h"
#include "runtime/movebackitem.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QMessageBox>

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

QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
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

// A result of a move or rename, and the folder it goes back to; both empty
// for an old entry.
struct MovedInput
{
    QByteArray result;
    QByteArray back;
};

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

enum class Found { Same, ItemChanged, BackChanged };

// Whether the item at a result's name is still the one the operation left,
// in the folder it left it in, and the folder it goes back to still the one
// it came from; both folders reached without a link.
Found lookAgain(const ResultRecord& record, const QByteArray& name)
{
    if (record.identity.isNull())
        return Found::ItemChanged;
    Descriptors folders;
    const int folder = reopen(record.folder);
    if (folder < 0)
        return Found::ItemChanged;
    folders.append(folder);
    if (ItemIdentity::of(folder, name) != record.identity)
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
        noteAnswer(*it, id, result);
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
    if (pair < 0)
        return;
    if (result == 0) {
        group.movedBack.insert(pair);
        group.renamed = group.item.type == FOps::RenameOperation;
    } else if (result == MoveBackItem::ItemChanged || result == MoveBackItem::BackChanged) {
        // Left in place by the service: what it found there then was not
        // what the operation left.
        group.left.insert(pair);
        const QString path = group.item.resultEntries.value(pair + 1).path();
        (result == MoveBackItem::ItemChanged ? group.changed : group.backChanged).append(path);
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
            // What the service left as changed is no longer the operation's.
            if (group.left.contains(i))
                continue;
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
        if (!done && group.left.isEmpty())
            m_undoItems.append(item);
        if (!done)
            undone.resultEntries.clear();
    }
    if (!undone.resultEntries.isEmpty() && isRedoable(item.type))
        m_redoItems.append(undone);
    if (!group.changed.isEmpty() || !group.backChanged.isEmpty())
        showLeftNote(item.type, group.changed, QStringList(), group.backChanged);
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

void UndoHistory::moveBack(const UndoItem& item)
{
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
        const QByteArray name = nameOf(QFile::encodeName(after.localPath()));
        // Checked here first, so that what changed long since is not sent;
        // the service checks again where it acts.
        const Found found = lookAgain(record, name);
        if (found != Found::Same) {
            (found == Found::ItemChanged ? changed : backChanged).append(after.path());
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
        back.backName = item.type == FOps::RenameOperation ? nameOf(QFile::encodeName(before.localPath())) : name;
        const FOpId id = fops->moveBack(back);
        ids.append(id);
        sentPairs.insert(id.stamp(), sent.resultEntries.size());
        sent.resultEntries << before << after;
        sent.records << item.records.value(i) << record;
    }
    if (ids.isEmpty()) {
        if (!changed.isEmpty() || !backChanged.isEmpty())
            showLeftNote(item.type, changed, QStringList(), backChanged);
        return;
    }
    startGroup(sent, ids, sentPairs, changed, backChanged);
}

void UndoHistory::startGroup(const UndoItem& item, const QVector<FOpId>& ids, const QMap<QString, int>& sentPairs,
                             const QStringList& changed, const QStringList& backChanged)
{
    if (ids.isEmpty())
        return;
    const int group = m_nextGroup++;
    m_pendingGroups.insert(group, PendingGroup{item, 0, false, false, {}, {}, sentPairs, changed, backChanged});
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
