#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlincore_export.h"
#include "models/modelfilter.h"

#include <QAbstractItemModel>
#include <QList>
#include <QPair>
#include <QStringList>

#include <vector>

class QDataStream;

namespace Marlin {

class ModelItem;
class ModelPrivate;

// The item model of one folder: the entries below one root entry, listed
// through the process's entry watcher and kept current by its change
// signals, filtered by the model's filter and ordered by the sort column.
// Every valid index carries its ModelItem as internal pointer. For the GUI
// thread.
class MARLINCORE_EXPORT Model : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Mode {
        NoViewMode = 0,
        DraggablePlacesMode = 1,
        IconViewMode = 2,
        TreeViewMode = 4,
        TableViewMode = 8,
        ListViewMode = 16,
        PlacesViewMode = 32,
    };
    Q_ENUM(Mode)

    enum SortOrder {
        SortAscending = 1,
        SortDescending = 2,
    };
    Q_ENUM(SortOrder)

    enum Role {
        SortRole = 256,
        BadEntryRole = 257,
        ChildrenListingRole = 258,
        CanEnterRole = 259,
    };

    Model(Mode mode, ModelFilter::EntryFilters filters, QObject* parent = nullptr);
    ~Model() override;

    // Rebuilding and filtering. A null entry rebuilds the current root.
    void rebuild(const Entry& entry);
    void rebuild();
    // Adds entries below a listed parent without listing it again: rows,
    // selection and current index stay; entries shown already are skipped.
    void insertEntries(const Entry& parent, const EntryList& entries);
    void rebuildWithMode(Mode mode);
    void rebuildWithEntryFilters(ModelFilter::EntryFilters filters);
    void setShowHiddenEntries(bool show);
    bool showHiddenEntries() const;
    void setShowDotDot(bool show);
    bool showDotDot() const;
    void setNameFilters(const QStringList& patterns);
    QStringList nameFilters() const;
    void setNameFiltersForFilesOnly(bool filesOnly);
    ModelFilter* filter();
    const ModelFilter* filter() const;
    // Rebuilds when something was changed through filter().
    void flushFilter();
    ModelFilter::EntryFilters entryFilters() const;
    // Apply from the next listing or insertion on.
    void setArchivesAreFiles(bool archivesAreFiles);
    bool archivesAreFiles() const;
    void setPlacesSortingEnabled(bool enabled);
    bool isPlacesSortingEnabled() const;
    void refresh();
    Mode mode() const;

    // Sorting.
    void rebuildWithPropertySortIndex(int column, SortOrder order);
    int propertySortIndex() const;
    SortOrder sortOrder() const;
    bool isNumericSortingEnabled() const;
    bool isLocaleSortingEnabled() const;
    bool sortLatinLettersFirst() const;
    bool sortArchivesBeforeFiles() const;
    bool sortFoldersBeforeFiles() const;

    // Presentation, shared by every model of the process.
    bool showLinkEmblem() const;
    void setShowLinkEmblem(bool show);
    bool showPropertyEmblems() const;
    void setShowPropertyEmblems(bool show);
    void updatePresentation();

    // The columns.
    QStringList propertyNames() const;
    QStringList internalPropertyNames() const;
    QString internalPropertyName(int index) const;
    int propertyIndex(const QString& key) const;
    QList<QPair<QString, int>> sortableProperties() const;

    // Entries and indexes.
    Entry actualRootEntry() const;
    Entry entryByIndex(const QModelIndex& index) const;
    EntryList indexesToEntries(const QList<QModelIndex>& indexes) const;
    static bool isHiddenChild(const Entry& entry);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    void fetchMore(const QModelIndex& parent) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The indexes leading to the entry; in this flat model the root's child.
    virtual QModelIndexList pathIndexList(const Entry& entry);
    virtual QModelIndex indexOfEntry(const Entry& entry);

    // Public forms of the protected calls, for the item tree.
    void beginInsertRows(const QModelIndex& parent, int first, int last);
    void endInsertRows();

Q_SIGNALS:
    void updatingStarted();
    void updatingFinished();
    void updated(const QModelIndex& index);
    void dirListed(const Marlin::Entry& entry);
    void sortingChanged(int sortIndex, Marlin::Model::SortOrder sortOrder);
    // Inside a layout change of the vertical sort hint: the children of
    // parent moved, each old row r to row rowAfter[r]; nothing else changed.
    // Views that keep something by row move it along instead of dropping it.
    void childrenReordered(const QModelIndex& parent, const std::vector<int>& rowAfter);

protected:
    Model(ModelPrivate& d, Mode mode, ModelFilter::EntryFilters filters, QObject* parent);

    ModelPrivate* const md;

private:
    friend class ModelPrivate;
    friend class ModelItem;
    Q_DISABLE_COPY(Model)
};

MARLINCORE_EXPORT QDataStream& operator<<(QDataStream& stream, const Model::Mode& mode);
MARLINCORE_EXPORT QDataStream& operator>>(QDataStream& stream, Model::Mode& mode);

} // namespace Marlin
