#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlingui_export.h"

#include <KCategorizedSortFilterProxyModel>

#include <memory>

class QAbstractItemView;

namespace Marlin {

class CategorizedSortFilterProxyModelPrivate;
class PlacesModel;

// The rows of the categorized places panel: the places tree of a places
// model as one flat list in five categories (favourites, places, storage
// devices, network resources, network), without the categories the user
// hid, a placeholder row under a category with no places, and network
// resources titled by alias, share name and host. Answers the item-model
// interface itself; the base class contributes the category roles and
// invalidate(). Views learn of changes through one rebuild 100 ms after
// the last change of the places.
class MARLINGUI_EXPORT CategorizedSortFilterProxyModel : public KCategorizedSortFilterProxyModel
{
public:
    // parent is the view that shows the model; its selection is kept
    // across rebuilds.
    explicit CategorizedSortFilterProxyModel(QObject* parent);
    ~CategorizedSortFilterProxyModel() override;

    // The category places in their order; null ones (the network when
    // switched off) left out.
    static EntryList categoryEntries();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QModelIndex buddy(const QModelIndex& index) const override;
    QModelIndex mapToSource(const QModelIndex& index) const override;
    QModelIndex mapFromSource(const QModelIndex& index) const override;

    // The flat index of the first row showing entry; invalid for a
    // category place or an entry not shown.
    QModelIndex indexOfEntry(const Entry& entry) const;
    EntryList selectedEntries(const QAbstractItemView* view) const;
    // After a change of the rows: the view re-reads the model and gets its
    // selection and current row back, by entry.
    void reselectEntries(QAbstractItemView* view);
    // The places-model row of a flat index (invalid for a placeholder) and
    // its category's index (the invalid root for the places category).
    void mapToPlacesModel(const QModelIndex& index, QModelIndex* place,
                          QModelIndex* category) const;
    // The entry shown at index (the places root for a placeholder) and the
    // place of its category.
    Entry entryByIndex(const QModelIndex& index) const;
    Entry categoryEntryByIndex(const QModelIndex& index) const;

    void setExtraEntries(const EntryList& entries);
    EntryList extraEntries() const;
    PlacesModel* placesModel() const;

private:
    friend class CategorizedSortFilterProxyModelPrivate;
    std::unique_ptr<CategorizedSortFilterProxyModelPrivate> d;
};

} // namespace Marlin
