#pragma once

#include "entry.h"
#include "marlingui_export.h"

#include <QAbstractListModel>
#include <QStringList>
#include <QVector>

namespace Marlin {

// The categories of the categorized places panel as a checkable list; a
// checked category is shown. Exported for the tests only.
class MARLINGUI_EXPORT CategorizedPlacesWidgetConfigModel : public QAbstractListModel
{
public:
    explicit CategorizedPlacesWidgetConfigModel(QObject* parent = nullptr);

    // The listed categories in their order, checked unless their key is
    // in hidden.
    void reset(const QStringList& hidden);
    // The keys of the unchecked categories, in row order.
    QStringList uncheckedKeys() const;

    Entry entryAt(int row) const { return m_items.value(row).entry; }

    // The key a place is stored by: its place URL's path, fully decoded.
    static QString placeKey(const Entry& entry);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Item
    {
        Entry entry;
        bool checked = true;
    };
    bool isItem(const QModelIndex& index) const;

    QVector<Item> m_items;
};

} // namespace Marlin
