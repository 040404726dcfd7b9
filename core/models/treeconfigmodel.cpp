/*
 * Maps a two-level tree of places to check marks and back. No node objects exist: an index holds
 * its row and, as its internal id, either topLevel or the row of its parent, and entryForIndex()
 * turns that position into an entry. Marks live in m_hidden, keyed by index; load() fills it by
 * way of indexForEntry(), setData() changes it, and save() goes back through entryForIndex() to
 * write the list.
 */
#include "models/treeconfigmodel.h"

#include "entrylist.h"
#include "models/props.h"
#include "runtime/settings.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QDebug>
#include <QIcon>
#include <QUrl>

namespace Marlin {

namespace {

// Needs a value that no row can have, as other ids are the parent's row.
constexpr quintptr topLevel = quintptr(-1);

EntryList childEntries(const Entry& place)
{
    return VFS::ptr()->placeBase()->childEntries(place);
}

int indexOfPath(const EntryList& list, const Entry& entry)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).path() == entry.path())
            return i;
    }
    return -1;
}

} // namespace

TreeConfigModel::TreeConfigModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    load();
}

QModelIndex TreeConfigModel::index(int row, int column, const QModelIndex& parent) const
{
    // Row 3 below the place in row 1 gets id 1, while row 3 of the top level gets topLevel. The
    // row is not checked here; entryForIndex() answers an outlying one with a null entry.
    return createIndex(row, column, parent.isValid() ? quintptr(parent.row()) : topLevel);
}

QModelIndex TreeConfigModel::parent(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() == topLevel)
        return QModelIndex();
    return createIndex(int(index.internalId()), index.column(), topLevel);
}

int TreeConfigModel::rowCount(const QModelIndex& parent) const
{
    const Entry entry = entryForIndex(parent);
    // Other places report no rows, even if they are folders with contents, which keeps the tree at
    // two levels.
    if (entry.isRoot() || entry.isComputerPlace())
        return childEntries(entry).size();
    return 0;
}

int TreeConfigModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool TreeConfigModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    // Answered from the id alone, without reading the place tree.
    if (parent.internalId() != topLevel)
        return false;
    return entryForIndex(parent).isComputerPlace();
}

bool TreeConfigModel::isHidden(const QModelIndex& index) const
{
    // value() leaves the map as it is, where operator[] would add an entry for each index asked
    // about.
    return m_hidden.value(index, false);
}

QVariant TreeConfigModel::data(const QModelIndex& index, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        return Props::ptr()->displayedName(entryForIndex(index));
    case Qt::DecorationRole:
        return Props::ptr()->icon(entryForIndex(index));
    case Qt::CheckStateRole: {
        const QModelIndex parent = index.parent();
        // Below a hidden parent the box shows as unchecked (false converts to 0, Qt::Unchecked).
        // The child's own mark is kept and shows again once the parent is checked.
        if (parent.isValid() && isHidden(parent))
            return false;
        return int(isHidden(index) ? Qt::Unchecked : Qt::Checked);
    }
    default:
        return QVariant();
    }
}

bool TreeConfigModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    qCritical() << "virtual bool Marlin::TreeConfigModel::setData(const QModelIndex&, const "
                   "QVariant&, int)"
                << index << value << role;
    if (role != Qt::CheckStateRole)
        return false;
    bool ok = false;
    const int state = value.toInt(&ok);
    // A value that is no number hides the place; a partial check counts as shown. Showing a place
    // again stores false instead of removing the key, so readers must test the value, not the
    // key's presence.
    m_hidden[index] = !ok || state == Qt::Unchecked;
    // The children's flags and check display follow the mark; each level
    // is announced on its own, as Qt's model contract asks.
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    const int children = hasChildren(index) ? rowCount(index) : 0;
    // With no children the last row would be -1, which is no valid range to announce.
    if (children > 0)
        Q_EMIT dataChanged(this->index(0, 0, index), this->index(children - 1, 0, index),
                           {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags TreeConfigModel::flags(const QModelIndex& index) const
{
    // The root is never shown; Qt's model contract wants no flags for it.
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags all = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;
    // Only the enabled flag is dropped for children of a hidden place.
    if (index.isValid() && index.internalId() != topLevel && isHidden(index.parent()))
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    return all;
}

void TreeConfigModel::load()
{
    beginResetModel();
    const QStringList texts = Settings::ptr()->hiddenTreeItems();
    for (const QString& text : texts) {
        // The setting holds paths without a scheme, so it is put in front for the look-up; save()
        // writes just the path part.
        const Entry entry = VFS::ptr()->entry(QStringLiteral("marlin:") + text);
        if (entry.isNull())
            continue;
        // An entry outside the two levels gets an invalid index and no mark, so a later save()
        // does not list it.
        const QModelIndex index = indexForEntry(entry);
        if (index.isValid())
            m_hidden[index] = true;
    }
    endResetModel();
}

void TreeConfigModel::save()
{
    QStringList texts;
    for (auto it = m_hidden.cbegin(); it != m_hidden.cend(); ++it) {
        if (!it.value())
            continue;
        const QUrl url(VFS::ptr()->placeUrl(entryForIndex(it.key())), QUrl::TolerantMode);
        texts << url.path(QUrl::FullyDecoded);
    }
    Settings::ptr()->setHiddenTreeItems(texts);
}

Entry TreeConfigModel::entryForIndex(const QModelIndex& index) const
{
    const Entry root = VFS::ptr()->rootEntry();
    if (!index.isValid())
        return root;
    const EntryList top = childEntries(root);
    if (index.internalId() == topLevel)
        return top.value(index.row());
    // For a second-level index the id is the parent's row at the top level.
    const Entry parent = top.value(int(index.internalId()));
    if (parent.isNull())
        return Entry();
    return childEntries(parent).value(index.row());
}

QModelIndex TreeConfigModel::indexForEntry(const Entry& entry) const
{
    const EntryList top = childEntries(VFS::ptr()->rootEntry());
    const int i = indexOfPath(top, entry);
    // The top level is searched first, so an entry found there never gets a second-level index.
    if (i >= 0)
        return createIndex(i, 0, topLevel);
    const Entry parent = VFS::ptr()->parent(entry);
    if (!parent.isComputerPlace())
        return QModelIndex();
    const int f = indexOfPath(top, parent);
    const int g = f >= 0 ? indexOfPath(childEntries(parent), entry) : -1;
    if (g < 0)
        return QModelIndex();
    // If the parent is in top-level row 1 and the entry is its fourth child, the result is row 3
    // with id 1, which parent() turns back into row 1.
    return createIndex(g, 0, quintptr(f));
}

} // namespace Marlin
