/*
 * Filters a two-level tree by searching each child row's full name for a plain piece of text.
 */
#include "mimefilterproxymodel.h"

namespace Marlin {

MimeFilterProxyModel::MimeFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

MimeFilterProxyModel::~MimeFilterProxyModel() = default;

void MimeFilterProxyModel::setFilterString(const QString& pattern)
{
    // Stored first, because the call below makes filterAcceptsRow() run with it.
    m_filter = pattern;
    // Also makes the proxy filter its rows again.
    setFilterFixedString(pattern);
}

bool MimeFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceParent.isValid())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    const QString name = index.data(Qt::UserRole + 1).toString();
    // "image/p" keeps "image/png"; an empty filter matches at 0 and keeps every type.
    return name.indexOf(m_filter, 0, Qt::CaseSensitive) >= 0;
}

} // namespace Marlin
