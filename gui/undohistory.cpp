#include "undohistory_p.h"

#include "entry.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QMessageBox>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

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

void addState(QCryptographicHash* hash, const QByteArray& name, const struct stat& st)
{
    const qint64 fields[] = {qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_mode), qint64(st.st_size),
                             qint64(st.st_mtim.tv_sec), qint64(st.st_mtim.tv_nsec)};
    hash->addData(name.constData(), name.size() + 1);
    hash->addData(reinterpret_cast<const char*>(fields), int(sizeof fields));
}

// Everything below a folder, in name order, links not followed.
void addTree(QCryptographicHash* hash, const QByteArray& folder, const QByteArray& prefix)
{
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        hash->addData("unreadable", 11);
        return;
    }
    QList<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : qAsConst(names)) {
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        addState(hash, prefix + name, st);
        if (S_ISDIR(st.st_mode))
            addTree(hash, path, prefix + name + '/');
    }
}

// What a result of a copy or creation is now: its device, inode, size and
// modification time, and for a folder those of everything in it (a file
// edited inside leaves the folder's own time alone). Empty when nothing is
// there.
QByteArray resultState(const Entry& entry)
{
    const QByteArray path = QFile::encodeName(entry.localPath());
    struct stat st;
    if (path.isEmpty() || ::lstat(path.constData(), &st) != 0)
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    addState(&hash, QByteArray(), st);
    if (S_ISDIR(st.st_mode))
        addTree(&hash, path, QByteArray());
    return hash.result();
}

bool removesResults(int type)
{
    return type == FOps::CopyOperation || isCreation(type);
}

// The note of an undo that leaves changed results in place.
void showChangedNote(int type, const QStringList& paths)
{
    const char* title = type == FOps::CopyOperation ? QT_TRANSLATE_NOOP("Marlin::UndoManager", "Undo copying")
                                                      : QT_TRANSLATE_NOOP("Marlin::UndoManager", "Undo creation");
    auto* box = new QMessageBox(
        QMessageBox::Information, QCoreApplication::translate("Marlin::UndoManager", title),
        QCoreApplication::translate("Marlin::UndoManager", "Changed since, and so left in place:") + QLatin1Char('\n')
            + paths.join(QLatin1Char('\n')),
        QMessageBox::Ok);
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
            if (resultState(results.at(i)) != item.resultStates.value(i))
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
    UndoItem item{type, entries, args, {}};
    // Taken now, when the operation has just ended: what the user changes
    // later is not the operation's to take back.
    if (removesResults(type)) {
        for (const Entry& entry : entries)
            item.resultStates.append(resultState(entry));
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
        // The move reports each (moved, new place) pair it made.
        const EntryList& results = group.item.resultEntries;
        for (int j = 0; j < entries.size(); j += 2) {
            for (int i = 0; i + 1 < results.size(); i += 2) {
                if (results.at(i + 1).path() == entries.at(j).path())
                    group.movedBack.insert(i);
            }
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
        undone.resultEntries.clear();
        EntryList sources;
        for (int i = 0; i + 1 < item.resultEntries.size(); i += 2) {
            EntryList& to = group.movedBack.contains(i) ? undone.resultEntries : rest.resultEntries;
            to << item.resultEntries.at(i) << item.resultEntries.at(i + 1);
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

UndoItem UndoHistory::withoutChanged(const UndoItem& item, bool* anyChanged)
{
    UndoItem kept = item;
    kept.resultEntries.clear();
    kept.resultStates.clear();
    QStringList changedPaths;
    for (int i = 0; i < item.resultEntries.size(); ++i) {
        const Entry& result = item.resultEntries.at(i);
        const QByteArray now = resultState(result);
        // Gone already: nothing to take back.
        if (now.isEmpty())
            continue;
        if (i < item.resultStates.size() && now == item.resultStates.at(i)) {
            kept.resultEntries.append(result);
            kept.resultStates.append(now);
        } else {
            changedPaths.append(result.path());
        }
    }
    *anyChanged = !changedPaths.isEmpty();
    if (*anyChanged)
        showChangedNote(item.type, changedPaths);
    return kept;
}

void UndoHistory::startGroup(const UndoItem& item, const QVector<FOpId>& ids)
{
    if (ids.isEmpty())
        return;
    const int group = m_nextGroup++;
    m_pendingGroups.insert(group, PendingGroup{item, 0});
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
        // Only what is as the operation left it: an edited copy or a
        // folder filled since is the user's.
        bool anyChanged = false;
        const UndoItem kept = withoutChanged(item, &anyChanged);
        if (!kept.resultEntries.isEmpty()) {
            startGroup(kept, {fops->remove(kept.resultEntries, false)});
        } else if (!anyChanged && isRedoable(item.type)) {
            // All of it is gone already.
            m_redoItems.append(item);
        }
        Q_EMIT changed();
        return;
    } else if (item.type == FOps::MoveOperation) {
        if (results.size() % 2 != 0) {
            reportBadData();
        } else {
            for (int i = 0; i < results.size(); i += 2)
                ids.append(fops->move(EntryList(results.at(i + 1)), VFS::ptr()->parent(results.at(i))));
        }
    } else if (item.type == FOps::RenameOperation) {
        if (results.size() != 2)
            reportBadData();
        else
            ids.append(fops->rename(results.at(1), results.at(0)));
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
