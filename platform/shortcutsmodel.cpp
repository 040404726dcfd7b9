/*
 * Keeps one row per action id in memory, while the user's own keys live in the settings object
 * alone. Registering an action adds or refreshes its row and pushes the effective keys into the
 * action. An edit in a view goes from setData to setShortcuts, which writes the settings, updates
 * the row's live actions and then signals the changed cell. Keys are looked up in the settings on
 * each read, so a row stores just the defaults. Without a settings object the model shows the
 * defaults and refuses edits.
 */
#include "shortcutsmodel.h"

#include <QAction>
#include <QPointer>
#include <QSettings>
#include <QStringList>

namespace {

// The model does not own the actions. A deleted one turns into a null pointer here, which the next
// registration or key change for the row sweeps out.
struct Row
{
    QString id;
    QString group;
    QString text;
    QList<QKeySequence> defaults;
    QList<QPointer<QAction>> actions;
};

// Empty text parses to a list holding one empty sequence, so dropping the empty ones is what turns
// it into "no keys".
QList<QKeySequence> keysFromText(const QString& text)
{
    QList<QKeySequence> keys = QKeySequence::listFromString(text, QKeySequence::PortableText);
    keys.removeAll(QKeySequence());
    return keys;
}

} // namespace

class ShortcutsModelPrivate
{
public:
    QSettings* settings = nullptr;
    QString group;
    QList<Row> rows;

    QString key(const QString& id) const { return group + QLatin1Char('/') + id; }

    // A stored value wins over the defaults even when it is empty. Only "; " separates
    // alternatives: "Ctrl+K, Ctrl+C" read as two strings is joined back into one sequence of two
    // chords.
    QList<QKeySequence> keys(const Row& row) const
    {
        const QVariant value = settings ? settings->value(key(row.id)) : QVariant();
        if (!value.isValid())
            return row.defaults;
        // A hand-written value with commas reads as a list.
        if (value.type() == QVariant::StringList)
            return keysFromText(value.toStringList().join(QLatin1String(", ")));
        return keysFromText(value.toString());
    }

    int indexOf(const QString& id) const
    {
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).id == id)
                return i;
        }
        return -1;
    }
};

ShortcutsModel::ShortcutsModel(QSettings* settings, const QString& group, QObject* parent)
    : QAbstractTableModel(parent)
    , d(new ShortcutsModelPrivate)
{
    d->settings = settings;
    d->group = group;
}

ShortcutsModel::~ShortcutsModel()
{
    // Runs at exit: the settings are the owner's to write.
    delete d;
}

void ShortcutsModel::registerAction(const QString& id, QAction* action, const QString& group)
{
    if (id.isEmpty() || !action)
        return;
    int index = d->indexOf(id);
    if (index < 0) {
        Row row;
        row.id = id;
        // Must be read before setShortcuts below replaces the action's own keys with the user's.
        row.defaults = action->shortcuts();
        index = d->rows.size();
        beginInsertRows(QModelIndex(), index, index);
        d->rows.append(row);
        endInsertRows();
    }
    // Taken only after the append, which may move the rows in memory.
    Row& row = d->rows[index];
    row.actions.removeAll(QPointer<QAction>());
    row.actions.append(action);
    row.group = group;
    row.text = action->text();
    // Drops the mnemonic marker, so "&Copy" is listed as "Copy".
    row.text.remove(QLatin1Char('&'));
    action->setShortcuts(d->keys(row));
    // Group and text follow the latest registration; the keys cell is left out because registering
    // does not change the stored keys.
    Q_EMIT dataChanged(this->index(index, GroupColumn), this->index(index, TextColumn));
}

QString ShortcutsModel::id(int row) const
{
    return row >= 0 && row < d->rows.size() ? d->rows.at(row).id : QString();
}

int ShortcutsModel::row(const QString& id) const
{
    return d->indexOf(id);
}

QList<QKeySequence> ShortcutsModel::defaultShortcuts(const QString& id) const
{
    const int index = d->indexOf(id);
    return index < 0 ? QList<QKeySequence>() : d->rows.at(index).defaults;
}

QList<QKeySequence> ShortcutsModel::shortcuts(const QString& id) const
{
    const int index = d->indexOf(id);
    return index < 0 ? QList<QKeySequence>() : d->keys(d->rows.at(index));
}

// Returns false for an unknown id or when there are no settings to write to, and changes nothing
// then.
bool ShortcutsModel::setShortcuts(const QString& id, const QList<QKeySequence>& keys)
{
    const int index = d->indexOf(id);
    if (index < 0 || !d->settings)
        return false;
    QList<QKeySequence> list = keys;
    list.removeAll(QKeySequence());
    // An empty list is written as empty text rather than removed, because keys() would answer a
    // missing value with the defaults.
    d->settings->setValue(d->key(id), QKeySequence::listToString(list, QKeySequence::PortableText));
    d->settings->sync();
    Row& row = d->rows[index];
    row.actions.removeAll(QPointer<QAction>());
    for (const QPointer<QAction>& action : qAsConst(row.actions))
        action->setShortcuts(list);
    const QModelIndex cell = this->index(index, KeysColumn);
    Q_EMIT dataChanged(cell, cell);
    return true;
}

int ShortcutsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d->rows.size();
}

int ShortcutsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The edit role gives portable text, the form that setData parses; the display role gives the
// platform's native spelling, which is for reading only.
QVariant ShortcutsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= d->rows.size())
        return QVariant();
    const Row& row = d->rows.at(index.row());
    switch (index.column()) {
    case GroupColumn:
        return role == Qt::DisplayRole ? QVariant(row.group) : QVariant();
    case TextColumn:
        return role == Qt::DisplayRole ? QVariant(row.text) : QVariant();
    case KeysColumn:
        if (role == Qt::DisplayRole)
            return QKeySequence::listToString(d->keys(row), QKeySequence::NativeText);
        if (role == Qt::EditRole)
            return QKeySequence::listToString(d->keys(row), QKeySequence::PortableText);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant ShortcutsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case GroupColumn:
        return tr("Group");
    case TextColumn:
        return tr("Action");
    case KeysColumn:
        return tr("Shortcuts");
    default:
        return QVariant();
    }
}

Qt::ItemFlags ShortcutsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == KeysColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool ShortcutsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != KeysColumn || role != Qt::EditRole
        || index.row() >= d->rows.size())
        return false;
    // A QKeySequence can also convert to a string, so the exact types are tested before the text
    // fallback.
    QList<QKeySequence> keys;
    if (value.userType() == qMetaTypeId<QKeySequence>())
        keys << value.value<QKeySequence>();
    else if (value.userType() == qMetaTypeId<QList<QKeySequence>>())
        keys = value.value<QList<QKeySequence>>();
    else if (value.canConvert<QString>())
        keys = keysFromText(value.toString());
    else
        return false;
    // setShortcuts emits dataChanged for the cell, so it is not emitted here.
    return setShortcuts(d->rows.at(index.row()).id, keys);
}
