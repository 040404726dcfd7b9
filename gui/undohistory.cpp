#include "undohistory_p.h"

#include "entry.h"
#include "vfs.h"

#include <QLoggingCategory>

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

// The service ends a declined or failed undo like a finished one, so the
// files tell whether anything was reverted.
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
    case FOps::MoveOperation:
        for (int i = 0; i + 1 < results.size(); i += 2) {
            if (results.at(i).exists())
                return true;
        }
        return false;
    case FOps::RenameOperation:
        return !results.isEmpty() && results.constFirst().exists();
    default:
        for (const Entry& result : results) {
            if (!result.exists())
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

void UndoHistory::operationFinished(const FOpId& id, int, const EntryList& entries,
                                    FOps::OperationType type, const QVariantMap& args)
{
    const auto pending = m_pendingOperations.find(id);
    if (pending != m_pendingOperations.end()) {
        const int group = pending.value();
        m_pendingOperations.erase(pending);
        const auto it = m_pendingGroups.find(group);
        if (it == m_pendingGroups.end() || --it->running > 0)
            return;
        const UndoItem item = it->item;
        m_pendingGroups.erase(it);
        finishGroup(item);
        return;
    }
    if (entries.isEmpty() || !isRecorded(type))
        return;
    m_undoItems.append(UndoItem{type, entries, args});
    Q_EMIT changed();
}

void UndoHistory::finishGroup(const UndoItem& item)
{
    if (!wasUndone(item))
        m_undoItems.append(item);
    else if (isRedoable(item.type))
        m_redoItems.append(item);
    Q_EMIT changed();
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
    } else if (item.type == FOps::CopyOperation || isCreation(item.type)) {
        ids.append(fops->remove(results, false));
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
