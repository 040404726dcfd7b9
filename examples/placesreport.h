#pragma once

// For the tests of the example programs, which compare what two of them
// show: the rows of a places panel, one "category<TAB>name" line each in
// the panel's order, written whole to a file, anew whenever they change.

#include <KCategorizedSortFilterProxyModel>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QSaveFile>
#include <QString>

#include <memory>

namespace Marlin {

inline void reportPlaces(QAbstractItemView* view, const QString& file)
{
    QAbstractItemModel* model = view->model();
    if (file.isEmpty() || !model)
        return;
    auto written = std::make_shared<QByteArray>();
    auto write = [model, file, written] {
        QByteArray text;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            text += index.data(KCategorizedSortFilterProxyModel::CategoryDisplayRole).toString().toUtf8()
                + '\t' + index.data(Qt::DisplayRole).toString().toUtf8() + '\n';
        }
        if (text == *written)
            return;
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit())
            *written = text;
    };
    QObject::connect(model, &QAbstractItemModel::modelReset, view, write);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, view, write);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, write);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, write);
    QObject::connect(model, &QAbstractItemModel::dataChanged, view, write);
    write();
}

} // namespace Marlin
