/*
 * Holds a checkable copy of the categories for the configuration dialog. reset() takes the list
 * from CategorizedSortFilterProxyModel::categoryEntries(), so both show the same categories in the
 * same order. The view changes the checks through setData(), and uncheckedKeys() turns them back
 * into the keys to store.
 */
#include "places/categorizedplaceswidgetconfigmodel_p.h"

#include "places/categorizedsortfilterproxymodel.h"
#include "models/props.h"
#include "vfs.h"

#include <QIcon>
#include <QUrl>

namespace Marlin {

CategorizedPlacesWidgetConfigModel::CategorizedPlacesWidgetConfigModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// Drops the scheme and decodes the path: "marlin:/a%20b" would give "/a b".
// CategorizedSortFilterProxyModel puts "marlin:" in front of the stored key to find the entry
// again, so the two must change together.
QString CategorizedPlacesWidgetConfigModel::placeKey(const Entry& entry)
{
    return QUrl(VFS::ptr()->placeUrl(entry)).path(QUrl::FullyDecoded);
}

void CategorizedPlacesWidgetConfigModel::reset(const QStringList& hidden)
{
    // The row count may change, so views are told to forget their indexes before the items are
    // replaced.
    beginResetModel();
    m_items.clear();
    for (const Entry& category : CategorizedSortFilterProxyModel::categoryEntries())
        m_items.append({category, !hidden.contains(placeKey(category))});
    endResetModel();
}

QStringList CategorizedPlacesWidgetConfigModel::uncheckedKeys() const
{
    QStringList keys;
    for (const Item& item : m_items) {
        if (!item.checked)
            keys.append(placeKey(item.entry));
    }
    return keys;
}

// Guards access to m_items: an index passes only if it is a top-level one in column 0 with an
// existing row.
bool CategorizedPlacesWidgetConfigModel::isItem(const QModelIndex& index) const
{
    return index.isValid() && !index.parent().isValid() && index.column() == 0
        && index.row() >= 0 && index.row() < m_items.size();
}

int CategorizedPlacesWidgetConfigModel::rowCount(const QModelIndex& parent) const
{
    // Items have no children, as a flat list must report.
    return parent.isValid() ? 0 : m_items.size();
}

QVariant CategorizedPlacesWidgetConfigModel::data(const QModelIndex& index, int role) const
{
    if (!isItem(index))
        return QVariant();
    const Item& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return Props::ptr()->displayedName(item.entry);
    case Qt::DecorationRole:
        return Props::ptr()->icon(item.entry);
    case Qt::CheckStateRole:
        return item.checked ? Qt::Checked : Qt::Unchecked;
    default:
        return QVariant();
    }
}

bool CategorizedPlacesWidgetConfigModel::setData(const QModelIndex& index, const QVariant& value,
                                                 int role)
{
    if (role != Qt::CheckStateRole || !isItem(index))
        return false;
    // A value that does not convert to a number is refused and leaves the check as it was.
    bool isInt = false;
    const int state = value.toInt(&isInt);
    if (!isInt)
        return false;
    // Only Qt::Checked counts as checked; a partial check would be kept as unchecked.
    m_items[index.row()].checked = state == Qt::Checked;
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CategorizedPlacesWidgetConfigModel::flags(const QModelIndex& index) const
{
    // The list itself is no item: the model tester holds it to no flags.
    if (!isItem(index))
        return QAbstractListModel::flags(index);
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
}

} // namespace Marlin
