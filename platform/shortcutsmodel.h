#pragma once

#include "wrenplatformgui_export.h"

#include <QAbstractTableModel>
#include <QKeySequence>
#include <QList>

class QAction;
class QSettings;

class ShortcutsModelPrivate;

// The desktop's registry of keys that users may rebind. Each registered id
// keeps the shortcuts its first action came with as defaults; the user's
// keys live under the id in one group of a settings object, as portable key
// text ("Ctrl+B; F3"), where an empty value means no key and a missing one
// the defaults. One row per id, in the order of first registration:
// group, text and keys, of which the keys can be edited.
class WRENPLATFORMGUI_EXPORT ShortcutsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { GroupColumn, TextColumn, KeysColumn, ColumnCount };

    // The settings object must outlive the model.
    ShortcutsModel(QSettings* settings, const QString& group, QObject* parent = nullptr);
    ~ShortcutsModel() override;

    // Gives action the keys of id. Registering an id again adds the action
    // to the id's row: every live action of an id gets its keys.
    void registerAction(const QString& id, QAction* action, const QString& group);

    QString id(int row) const;
    int row(const QString& id) const;
    QList<QKeySequence> defaultShortcuts(const QString& id) const;
    QList<QKeySequence> shortcuts(const QString& id) const;
    // Stores the keys of id and gives them to its live actions.
    bool setShortcuts(const QString& id, const QList<QKeySequence>& keys);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The keys column takes portable key text, a QKeySequence or a list of
    // them.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    ShortcutsModelPrivate* const d;
};
