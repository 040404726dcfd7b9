#pragma once

#include "entrylist.h"

#include <QModelIndex>
#include <QString>
#include <QVariant>
#include <QVector>

class QAbstractItemView;
class QTimer;

namespace Marlin {

class CategorizedSortFilterProxyModel;
class PlacesModel;

class CategorizedSortFilterProxyModelPrivate
{
public:
    struct Record
    {
        QString displayName;
        QString shareName;
        QString shareHost;
        QString alias;
        QString title;
    };
    // One flat row: its places-model row (invalid for a placeholder) and
    // its category's index.
    struct Row
    {
        QModelIndex place;
        QModelIndex category;
    };

    explicit CategorizedSortFilterProxyModelPrivate(CategorizedSortFilterProxyModel* q)
        : q(q)
    {
    }

    QVector<QModelIndex> categoryIndexes() const;
    // The walk over the categories, kept until the places or the hidden
    // categories change.
    const QVector<Row>& rows() const;
    void dropRows() { rowsValid = false; }
    // The record of a flat row of the network resources category, or null.
    const Record* recordOf(const QModelIndex& place, const QModelIndex& category) const;
    QVariant categoryTitle(const QModelIndex& category) const;
    void updateHiddenCategories();
    void updateNetworkResourceNames();
    void preload();
    void fetchCategories();
    // The entries of the rows as views last read them.
    void rememberShownRows();

    CategorizedSortFilterProxyModel* q;
    PlacesModel* placesModel = nullptr;
    QTimer* rebuildTimer = nullptr;
    QAbstractItemView* view = nullptr;
    EntryList hiddenCategories;
    QVector<Record> records;
    QVector<Entry> shownEntries;

    mutable QVector<Row> rowCache;
    mutable bool rowsValid = false;
};

} // namespace Marlin
