#pragma once

#include "entry.h"
#include "marlincore_export.h"

#include <QAbstractItemModel>
#include <QMap>

namespace Marlin {

// The places that folder trees show, with a check box each: the top-level
// places and, under Computer, its children. Unchecked places are stored in
// the setting "hiddenTreeItems" by save(). Marks belong to positions; the
// model reads the place tree anew on every call and never follows it.
class MARLINCORE_EXPORT TreeConfigModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // Loads the setting at once.
    explicit TreeConfigModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Adds the stored hidden places to the marks.
    void load();
    // Stores the places marked hidden; an unchanged list is not written.
    void save();

    // The null entry for a row beyond the place tree's current children.
    Entry entryForIndex(const QModelIndex& index) const;
    QModelIndex indexForEntry(const Entry& entry) const;

private:
    bool isHidden(const QModelIndex& index) const;

    QMap<QModelIndex, bool> m_hidden;
};

} // namespace Marlin
