/*
 * Shows the MIME types known to Qt as a tree, with media types on top and their subtypes below.
 * The constructor builds the model once and puts a filter proxy between it and the view. Indexes
 * that come from the view therefore belong to the proxy, and itemAt() maps them back before an
 * item is read.
 */
#include "mimestreewidget.h"

#include "mimefilterproxymodel.h"

#include <QHeaderView>
#include <QMap>
#include <QMimeDatabase>
#include <QStandardItemModel>

namespace Marlin {

namespace {
// The filter proxy reads the same role, so the two must stay equal.
const int fullNameRole = Qt::UserRole + 1;
} // namespace

MimesTreeWidget::MimesTreeWidget(QWidget* parent)
    : QTreeView(parent)
{
    header()->setStretchLastSection(true);
    header()->hide();
    setUniformRowHeights(true);
    connect(this, &QTreeView::doubleClicked, this, &MimesTreeWidget::slotDoubleClicked);

    QStringList names;
    const QList<QMimeType> types = QMimeDatabase().allMimeTypes();
    names.reserve(types.size());
    for (const QMimeType& type : types)
        names << type.name();
    // Sorted before grouping, so each media type's list of subtypes is already in order.
    names.sort(Qt::CaseSensitive);

    // Ordered by code units, as QString compares.
    QMap<QString, QStringList> subtypes;
    for (const QString& name : qAsConst(names)) {
        const int slash = name.indexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        // "image/png" is filed as "png" under "image"; the map creates the list at its first
        // subtype.
        subtypes[name.left(slash)] << name.mid(slash + 1);
    }

    m_model = new QStandardItemModel(this);
    for (auto it = subtypes.cbegin(); it != subtypes.cend(); ++it) {
        auto* top = new QStandardItem(it.key());
        // Media types can be opened but not selected, so a selection holds only real types.
        top->setFlags(Qt::ItemIsEnabled);
        for (const QString& subtype : it.value()) {
            auto* child = new QStandardItem(subtype);
            child->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            child->setData(QString(it.key() + QLatin1Char('/') + subtype), fullNameRole);
            top->appendRow(child);
        }
        m_model->appendRow(top);
    }

    m_filter = new MimeFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    setModel(m_filter);
}

MimesTreeWidget::~MimesTreeWidget() = default;

QString MimesTreeWidget::selectedMimeType() const
{
    if (!selectionModel() || !selectionModel()->hasSelection())
        return QString();
    // No selection gives a null string, even if some row is current.
    const QStandardItem* item = itemAt(selectionModel()->currentIndex());
    return item ? item->data(fullNameRole).toString() : QString();
}

void MimesTreeWidget::setFilterString(const QString& pattern)
{
    m_filter->setFilterString(pattern);
}

void MimesTreeWidget::slotDoubleClicked(const QModelIndex& index)
{
    if (const QStandardItem* item = itemAt(index))
        Q_EMIT itemDoubleClicked(item->data(fullNameRole).toString());
}

void MimesTreeWidget::selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected)
{
    // The base class updates the view first; listeners that call selectedMimeType() then see the
    // new selection.
    QTreeView::selectionChanged(selected, deselected);
    Q_EMIT itemSelectionChanged();
}

QStandardItem* MimesTreeWidget::itemAt(const QModelIndex& proxyIndex) const
{
    // An invalid index maps to an invalid one, for which the model returns null; callers test for
    // that.
    return m_model->itemFromIndex(m_filter->mapToSource(proxyIndex));
}

} // namespace Marlin
