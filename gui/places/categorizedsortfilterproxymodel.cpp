/*
 * Turns the tree of a PlacesModel into a flat, one-column list in which each row pairs a place
 * with its category. rows() walks the tree and caches the result until a change of the places or
 * the hidden categories drops it. Changes also start rebuildTimer, whose timeout fetches new
 * places, renames network resources and calls reselectEntries() to refresh the view and restore
 * its selection. Lookups go through mapToPlacesModel(), not through the proxy's source mapping.
 * Because the cache can be newer than what the view shows, shownEntries remembers the entries of
 * the last refresh.
 */
#include "places/categorizedsortfilterproxymodel.h"
#include "places/categorizedsortfilterproxymodel_p.h"

#include "runtime/clipboard.h"
#include "models/model_p.h"
#include "models/modelitem.h"
#include "networkresource.h"
#include "models/placesmodel.h"
#include "places/placeswidgetbasesignalhelper_p.h"
#include "runtime/settings.h"
#include "vfs.h"
#include "wrenicon.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QHash>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSize>
#include <QTimer>

namespace Marlin {

// Gives the categories that are not hidden, in display order. The places category is the model's
// root, so an invalid index in the result stands for it and must not be filtered out.
QVector<QModelIndex> CategorizedSortFilterProxyModelPrivate::categoryIndexes() const
{
    QVector<QModelIndex> indexes;
    for (const Entry& category : CategorizedSortFilterProxyModel::categoryEntries()) {
        if (!hiddenCategories.contains(category))
            indexes.append(placesModel->indexOfEntry(category));
    }
    return indexes;
}

// Builds the rows category by category, so those of one category are always adjacent. The returned
// reference points into the cache and holds only until the next rebuild.
const QVector<CategorizedSortFilterProxyModelPrivate::Row>&
CategorizedSortFilterProxyModelPrivate::rows() const
{
    if (rowsValid)
        return rowCache;
    rowCache.clear();
    const QVector<QModelIndex> categories = categoryIndexes();
    const QModelIndex placesIndex = placesModel->indexOfEntry(VFS::ptr()->placesEntry());
    for (const QModelIndex& c : categories) {
        const int k = placesModel->rowCount(c);
        // An empty category still gets one row, with an invalid place, so that its header has
        // something to stand on. data() gives that row no size and flags() makes it inert.
        if (k == 0) {
            rowCache.append({QModelIndex(), c});
            continue;
        }
        if (c == placesIndex) {
            for (int i = 0; i < k; ++i) {
                const QModelIndex child = placesModel->index(i, 0, c);
                // Categories can be children of the root as well. One with a section of its own
                // must not be repeated as a place, and a hidden one must not return this way: with
                // children Home, Storage and Network, Storage listed and Network hidden, only Home
                // gets a row here.
                if (categories.contains(child)
                    || hiddenCategories.contains(placesModel->entryByIndex(child)))
                    continue;
                rowCache.append({child, c});
            }
            continue;
        }
        for (int i = 0; i < k; ++i)
            rowCache.append({placesModel->index(i, 0, c), c});
    }
    rowsValid = true;
    return rowCache;
}

// Finds the naming record of a network resource, or null for places of other categories. Records
// are matched by row number under the network resources entry, so they must stay in that order.
// The pointer holds until updateNetworkResourceNames() fills the list again.
const CategorizedSortFilterProxyModelPrivate::Record*
CategorizedSortFilterProxyModelPrivate::recordOf(const QModelIndex& place,
                                                 const QModelIndex& category) const
{
    if (!place.isValid() || records.isEmpty())
        return nullptr;
    if (placesModel->entryByIndex(category) != VFS::ptr()->networkResourcesEntry())
        return nullptr;
    const int row = place.row();
    return row >= 0 && row < records.size() ? &records.at(row) : nullptr;
}

QVariant CategorizedSortFilterProxyModelPrivate::categoryTitle(const QModelIndex& category) const
{
    if (category.isValid())
        return placesModel->data(category, Qt::DisplayRole);
    // The places category is the root, whose name is its first column's.
    const ModelItem* root = ModelPrivate::get(placesModel)->root;
    return root ? root->data(Qt::DisplayRole, 0) : QVariant();
}

// Stored keys carry no scheme, so "marlin:" is added to find the entry. The cached rows are
// dropped because they were filtered with the old list; the views hear nothing until the caller
// refreshes them.
void CategorizedSortFilterProxyModelPrivate::updateHiddenCategories()
{
    hiddenCategories.clear();
    const QStringList keys = Settings::ptr()->hiddenCategories();
    for (const QString& key : keys)
        hiddenCategories.append(VFS::ptr()->entry(QStringLiteral("marlin:") + key));
    dropRows();
}

// Works out a distinct title for each network resource. The title is the alias, else the share
// name, else the model's name. Shared titles first get the host, and those still equal get a
// number: two "docs" on hosts a and b become "docs on a" and "docs on b", while two on host a
// become "docs on a (1)" and "docs on a (2)".
void CategorizedSortFilterProxyModelPrivate::updateNetworkResourceNames()
{
    const QVector<Record> old = records;
    records.clear();
    VFS* vfs = VFS::ptr();
    const QModelIndex parent = placesModel->indexOfEntry(vfs->networkResourcesEntry());
    if (!parent.isValid())
        return;
    const QVariantMap aliases = Settings::ptr()->networkResourcesAliases();
    QHash<QString, int> counted;
    const int count = placesModel->rowCount(parent);
    for (int row = 0; row < count; ++row) {
        const QModelIndex index = placesModel->index(row, 0, parent);
        Record record;
        record.displayName = placesModel->data(index, Qt::DisplayRole).toString();
        const NetworkResource resource = vfs->networkResource(placesModel->entryByIndex(index));
        // For other types the share name and host stay empty, so their title is the alias or the
        // model's name.
        if (resource.getType() == 0) {
            record.shareName = vfs->networkResourceCifsName(resource);
            record.shareHost = vfs->networkResourceCifsHost(resource);
        }
        // Aliases are stored under the model's own name, not under the title, which can change
        // with its neighbours. setData() uses the same key.
        record.alias = aliases.value(record.displayName).toString();
        if (!record.alias.isEmpty()) {
            record.title = record.alias;
            ++counted[record.title];
        } else if (!record.shareName.isEmpty()) {
            record.title = record.shareName;
            ++counted[record.title];
        } else {
            // Not counted, as this pass only looks for clashes a host could settle. A plain "docs"
            // next to one share "docs" is caught by the numbering below and gives "docs (1)" and
            // "docs (2)".
            record.title = record.displayName;
        }
        records.append(record);
    }
    for (Record& record : records) {
        if (counted.value(record.title) > 1 && !record.shareHost.isEmpty())
            record.title = QCoreApplication::translate("QSortFilterProxyModel", "%1 on %2")
                               .arg(record.title, record.shareHost);
    }
    // Counted again after the hosts were added, since only titles that are still equal need a
    // number.
    QHash<QString, int> all;
    for (const Record& record : qAsConst(records))
        ++all[record.title];
    QHash<QString, int> numbers;
    for (Record& record : records) {
        if (all.value(record.title) < 2)
            continue;
        const int number = ++numbers[record.title];
        record.title = QStringLiteral("%1 (%2)").arg(record.title).arg(number);
    }

    // Signalling only a real change also ends a cycle: dataChanged restarts rebuildTimer, and its
    // timeout calls this method again.
    bool changed = records.size() != old.size();
    for (int i = 0; !changed && i < records.size(); ++i)
        changed = records.at(i).title != old.at(i).title;
    if (records.isEmpty() || !changed)
        return;
    // The rows of the category in the flat list.
    const QVector<Row>& flat = rows();
    int first = -1;
    int last = -1;
    for (int i = 0; i < flat.size(); ++i) {
        if (flat.at(i).category == parent) {
            if (first == -1)
                first = i;
            last = i;
        }
    }
    if (first != -1)
        Q_EMIT q->dataChanged(q->index(first, 0), q->index(last, 0),
                              {Qt::DisplayRole, Qt::EditRole});
}

// Keeps one entry per row, with a null entry for an empty category's row, so that positions match
// the view's row numbers. Entries stay meaningful after the places model changes, which plain
// indexes do not.
void CategorizedSortFilterProxyModelPrivate::rememberShownRows()
{
    shownEntries.clear();
    for (const Row& row : rows())
        shownEntries.append(row.place.isValid() ? placesModel->entryByIndex(row.place) : Entry());
}

void CategorizedSortFilterProxyModelPrivate::fetchCategories()
{
    // A category that had no places is not listed when its first one comes.
    for (const Entry& category : CategorizedSortFilterProxyModel::categoryEntries()) {
        const QModelIndex index = placesModel->indexOfEntry(category);
        if (index.isValid() && placesModel->canFetchMore(index))
            placesModel->fetchMore(index);
    }
}

// Loads each category and then asks for the path of each of its children; the returned lists are
// dropped, as the calls are made for their effect on the model. Unlike fetchCategories(), it lets
// an invalid index through, which is the root's.
void CategorizedSortFilterProxyModelPrivate::preload()
{
    VFS* vfs = VFS::ptr();
    for (const Entry& category : CategorizedSortFilterProxyModel::categoryEntries()) {
        const QModelIndex index = placesModel->indexOfEntry(category);
        if (placesModel->canFetchMore(index))
            placesModel->fetchMore(index);
        const EntryList children = vfs->childs(category, VFS::EntryChildFilters());
        for (const Entry& child : children)
            placesModel->pathIndexList(child);
    }
}

// Sets up the places model, its signals and the first set of names. The places are loaded before
// the signals are connected, so the initial fill does not start the timer. The first shownEntries
// are taken last, when hidden categories and names are settled.
CategorizedSortFilterProxyModel::CategorizedSortFilterProxyModel(QObject* parent)
    : KCategorizedSortFilterProxyModel(parent)
    , d(std::make_unique<CategorizedSortFilterProxyModelPrivate>(this))
{
    d->placesModel = new PlacesModel(this);
    d->placesModel->rebuild(VFS::ptr()->placesEntry());
    d->rebuildTimer = new QTimer(this);
    d->rebuildTimer->setSingleShot(true);
    d->rebuildTimer->setInterval(100);
    // Null when the parent is not a view; reselectEntries() then only refreshes the model.
    d->view = qobject_cast<QAbstractItemView*>(parent);

    d->preload();

    // The walk is kept only while the places stand still; the views hear of
    // a change once, after the burst.
    PlacesModel* places = d->placesModel;
    QTimer* timer = d->rebuildTimer;
    const auto drop = [this] { d->dropRows(); };
    // start() on a running timer begins its 100 ms anew: changes at 0, 60 and 120 ms cause one
    // timeout, at about 220 ms.
    const auto restart = [timer] { timer->start(); };
    // The cached rows hold plain indexes, which a structural change can make stale, so they go
    // before the change. The handlers below drop them again afterwards, because a read in between
    // may have rebuilt them.
    for (auto sig : {&QAbstractItemModel::rowsAboutToBeInserted,
                     &QAbstractItemModel::rowsAboutToBeRemoved})
        connect(places, sig, this, drop);
    connect(places, &QAbstractItemModel::modelAboutToBeReset, this, drop);
    connect(places, &QAbstractItemModel::layoutAboutToBeChanged, this, drop);
    connect(places, &QAbstractItemModel::layoutChanged, this, drop);
    connect(places, &QAbstractItemModel::rowsMoved, this, drop);
    for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(places),
                                      static_cast<QAbstractItemModel*>(this)}) {
        connect(model, &QAbstractItemModel::rowsInserted, this, [this, restart] {
            d->dropRows();
            restart();
        });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this, restart] {
            d->dropRows();
            restart();
        });
        connect(model, &QAbstractItemModel::modelReset, this, [this, model, restart] {
            d->dropRows();
            // A rebuilt places model (new extra entries) lists only its root:
            // the categories would stand empty.
            if (model != this)
                d->preload();
            restart();
        });
        connect(model, &QAbstractItemModel::dataChanged, this, [this, model, restart] {
            // A title of our own changes no row.
            if (model != this)
                d->dropRows();
            restart();
        });
    }
    // An alias changes titles but no rows, so the cache is kept and only the timer runs.
    connect(Settings::ptr(), &Settings::networkResourcesAliasesChanged, this, restart);
    connect(timer, &QTimer::timeout, this, [this] {
        // The order matters: names are worked out for the places just fetched, and the view is
        // refreshed last, when rows and titles are up to date.
        d->fetchCategories();
        d->updateNetworkResourceNames();
        reselectEntries(d->view);
    });

    d->updateHiddenCategories();
    // Applied at once, without the timer, since this is one change and not a burst.
    connect(Settings::ptr(), &Settings::hiddenCategoriesChanged, this, [this] {
        d->updateHiddenCategories();
        reselectEntries(d->view);
    });
    d->updateNetworkResourceNames();
    d->rememberShownRows();
}

// Placed where the private class is known, as its unique_ptr requires.
CategorizedSortFilterProxyModel::~CategorizedSortFilterProxyModel() = default;

// Fixes the categories and their order for this model and for the configuration list. The VFS is
// asked once, on the first call, while null entries are left out on each call.
EntryList CategorizedSortFilterProxyModel::categoryEntries()
{
    static const EntryList all = [] {
        const VFS* vfs = VFS::ptr();
        EntryList list;
        list << vfs->favoritesEntry() << vfs->placesEntry() << vfs->storageDevicesEntry()
             << vfs->networkResourcesEntry() << vfs->networkEntry();
        return list;
    }();
    EntryList shown;
    for (const Entry& entry : all) {
        if (!entry.isNull())
            shown.append(entry);
    }
    return shown;
}

// The row layout comes from rows(), not from a source model, so the structural methods of the
// proxy base are all replaced here. Indexes carry no internal pointer: the row number is all that
// identifies them.
QModelIndex CategorizedSortFilterProxyModel::index(int row, int column,
                                                   const QModelIndex& parent) const
{
    if (column != 0 || parent.isValid() || row < 0 || row >= rowCount())
        return QModelIndex();
    return createIndex(row, 0);
}

QModelIndex CategorizedSortFilterProxyModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

QModelIndex CategorizedSortFilterProxyModel::sibling(int row, int column,
                                                     const QModelIndex& index) const
{
    return index.isValid() ? this->index(row, column) : QModelIndex();
}

// May rebuild the cache, so the count can be newer than the rows the view last laid out.
int CategorizedSortFilterProxyModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d->rows().size();
}

int CategorizedSortFilterProxyModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool CategorizedSortFilterProxyModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

// Looks up the place and the category behind a row, setting both to invalid when there is none. An
// invalid category is also what a row of the places root gives, so a caller must not read it as a
// failed lookup.
void CategorizedSortFilterProxyModel::mapToPlacesModel(const QModelIndex& index,
                                                       QModelIndex* place,
                                                       QModelIndex* category) const
{
    *place = QModelIndex();
    *category = QModelIndex();
    if (!index.isValid() || index.column() != 0 || index.model() != this)
        return;
    const QVector<CategorizedSortFilterProxyModelPrivate::Row>& rows = d->rows();
    // A view can still ask for a row that the places no longer have.
    if (index.row() >= rows.size())
        return;
    *place = rows.at(index.row()).place;
    *category = rows.at(index.row()).category;
}

QVariant CategorizedSortFilterProxyModel::data(const QModelIndex& index, int role) const
{
    QModelIndex place;
    QModelIndex category;
    mapToPlacesModel(index, &place, &category);
    // Needed before the category is used: for a row that no longer exists the category is invalid,
    // which categoryTitle() would take for the places root.
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    // Answered before the place is checked, so an empty category still has its header.
    if (role == CategoryDisplayRole || role == CategorySortRole)
        return d->categoryTitle(category);
    if (!place.isValid())
        return role == Qt::SizeHintRole ? QVariant(QSize(0, 0)) : QVariant();
    if (role == Qt::DecorationRole) {
        const QVariant value = d->placesModel->data(place, role);
        if (value.canConvert<QIcon>())
            return WrenIcon::symbolic(value.value<QIcon>());
        return value;
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (const auto* record = d->recordOf(place, category)) {
            // Editing starts from the bare alias. For an alias "Work" used on two hosts the list
            // may show "Work on a", but the editor offers "Work".
            if (role == Qt::EditRole && !record->alias.isEmpty())
                return record->alias;
            if (!record->title.isEmpty())
                return record->title;
        }
    }
    return d->placesModel->data(place, role);
}

// Renames a network resource by storing an alias; empty text removes it and brings the automatic
// title back. No dataChanged is sent here: the settings' signal starts the timer, and
// updateNetworkResourceNames() then reports the new title.
bool CategorizedSortFilterProxyModel::setData(const QModelIndex& index, const QVariant& value,
                                              int role)
{
    if (role != Qt::EditRole)
        return false;
    QModelIndex place;
    QModelIndex category;
    mapToPlacesModel(index, &place, &category);
    const auto* record = d->recordOf(place, category);
    if (!record || record->displayName.isEmpty())
        return false;
    QVariantMap aliases = Settings::ptr()->networkResourcesAliases();
    const QString text = value.toString();
    if (text.isEmpty())
        aliases.remove(record->displayName);
    else
        aliases.insert(record->displayName, text);
    Settings::ptr()->setNetworkResourcesAliases(aliases);
    return true;
}

QVariant CategorizedSortFilterProxyModel::headerData(int, Qt::Orientation, int) const
{
    return QVariant();
}

// A row without a place gets no flags, so it can be neither selected nor dragged. Rows of network
// resources are made editable because setData() can store an alias for them.
Qt::ItemFlags CategorizedSortFilterProxyModel::flags(const QModelIndex& index) const
{
    QModelIndex place;
    QModelIndex category;
    mapToPlacesModel(index, &place, &category);
    if (!place.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = d->placesModel->flags(place) | Qt::ItemNeverHasChildren;
    if (d->placesModel->entryByIndex(category) == VFS::ptr()->networkResourcesEntry())
        result |= Qt::ItemIsEditable;
    return result;
}

QStringList CategorizedSortFilterProxyModel::mimeTypes() const
{
    return d->placesModel->mimeTypes();
}

// A place can stand in more than one category, so each entry is taken once. The caller owns the
// returned object, as Qt's model interface has it.
QMimeData* CategorizedSortFilterProxyModel::mimeData(const QModelIndexList& indexes) const
{
    EntryList entries;
    for (const QModelIndex& index : indexes) {
        QModelIndex place;
        QModelIndex category;
        mapToPlacesModel(index, &place, &category);
        if (!place.isValid())
            continue;
        const Entry entry = d->placesModel->entryByIndex(place);
        if (!entries.contains(entry))
            entries.append(entry);
    }
    return Clipboard::ptr()->dragMimeData(entries);
}

Qt::DropActions CategorizedSortFilterProxyModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

bool CategorizedSortFilterProxyModel::dropMimeData(const QMimeData*, Qt::DropAction, int, int,
                                                   const QModelIndex&)
{
    // The view's drop handling carries drops out.
    return false;
}

// Views are never asked to load more: preload() and fetchCategories() do the loading on the places
// model.
bool CategorizedSortFilterProxyModel::canFetchMore(const QModelIndex&) const
{
    return false;
}

void CategorizedSortFilterProxyModel::fetchMore(const QModelIndex&)
{
}

// The base class would look for the buddy through its source mapping, which is not used here.
QModelIndex CategorizedSortFilterProxyModel::buddy(const QModelIndex& index) const
{
    return index;
}

// Rows are not mapped to a source model; code that needs the place behind a row uses
// mapToPlacesModel() or entryByIndex().
QModelIndex CategorizedSortFilterProxyModel::mapToSource(const QModelIndex&) const
{
    return QModelIndex();
}

QModelIndex CategorizedSortFilterProxyModel::mapFromSource(const QModelIndex&) const
{
    return QModelIndex();
}

// Returns the first row, so an entry listed in two categories is found in the earlier one. The
// validity check keeps the row of an empty category from matching the entry an invalid index
// stands for.
QModelIndex CategorizedSortFilterProxyModel::indexOfEntry(const Entry& entry) const
{
    const QVector<CategorizedSortFilterProxyModelPrivate::Row>& rows = d->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (d->placesModel->entryByIndex(rows.at(i).place) == entry && rows.at(i).place.isValid())
            return createIndex(i, 0);
    }
    return QModelIndex();
}

Entry CategorizedSortFilterProxyModel::entryByIndex(const QModelIndex& index) const
{
    QModelIndex place;
    QModelIndex category;
    mapToPlacesModel(index, &place, &category);
    return d->placesModel->entryByIndex(place);
}

Entry CategorizedSortFilterProxyModel::categoryEntryByIndex(const QModelIndex& index) const
{
    QModelIndex place;
    QModelIndex category;
    mapToPlacesModel(index, &place, &category);
    return d->placesModel->entryByIndex(category);
}

// Reads the entries from the present rows. A missing view or selection model gives an empty list,
// and unlike in mimeData() repeated entries are kept.
EntryList CategorizedSortFilterProxyModel::selectedEntries(const QAbstractItemView* view) const
{
    EntryList entries;
    if (!view || !view->selectionModel())
        return entries;
    const QModelIndexList indexes = view->selectionModel()->selectedIndexes();
    for (const QModelIndex& index : indexes)
        entries.append(entryByIndex(index));
    return entries;
}

// Refreshes the model and puts selection and current item back by entry, as row numbers may have
// shifted. With rows A, B, C shown and B selected in row 1, a new X in front moves B to row 2; the
// old row 1 is read from shownEntries as B and found again there. The selection must therefore be
// read before invalidate() and rememberShownRows() replace that state.
void CategorizedSortFilterProxyModel::reselectEntries(QAbstractItemView* view)
{
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    // Without a view showing this model there is no selection to carry over, but shownEntries must
    // still follow the refresh.
    if (!selection || view->model() != this) {
        invalidate();
        d->rememberShownRows();
        return;
    }
    // The view's rows are those of the last rebuild, whatever the places
    // hold now: their entries are taken from then.
    const auto shownEntry = [this](const QModelIndex& index) {
        return index.isValid() && index.row() < d->shownEntries.size()
            ? d->shownEntries.at(index.row())
            : Entry();
    };
    EntryList entries;
    const QModelIndexList selected = selection->selectedIndexes();
    for (const QModelIndex& index : selected)
        entries.append(shownEntry(index));
    const Entry current = shownEntry(selection->currentIndex());
    invalidate();
    d->rememberShownRows();
    // Selecting again is no choice of the user's: the panel's selection
    // handling, which opens places, stays out of it.
    auto* helper = view->findChild<PlacesWidgetBaseSignalHelper*>(QString(),
                                                                  Qt::FindDirectChildrenOnly);
    if (helper)
        QObject::disconnect(selection, &QItemSelectionModel::selectionChanged, helper,
                            &PlacesWidgetBaseSignalHelper::checkNewSelection);
    // The old selection refers to row numbers from before the refresh and is dropped entirely;
    // entries that are gone are simply not selected again.
    selection->clear();
    if (!current.isNull()) {
        const QModelIndex index = indexOfEntry(current);
        if (index.isValid())
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    for (const Entry& entry : qAsConst(entries)) {
        const QModelIndex index = entry.isNull() ? QModelIndex() : indexOfEntry(entry);
        if (index.isValid())
            selection->select(index, QItemSelectionModel::Select);
    }
    // Connected again only after the last change to the selection, so the user's next choice is
    // noticed.
    if (helper)
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, helper,
                         &PlacesWidgetBaseSignalHelper::checkNewSelection);
}

// The view follows by way of the places model's reset: its handler loads the categories again and
// starts the timer.
void CategorizedSortFilterProxyModel::setExtraEntries(const EntryList& entries)
{
    d->placesModel->setExtraEntries(entries);
}

EntryList CategorizedSortFilterProxyModel::extraEntries() const
{
    return d->placesModel->extraEntries();
}

// The model stays owned by this proxy. Structural changes made through the pointer are noticed by
// the signals connected in the constructor.
PlacesModel* CategorizedSortFilterProxyModel::placesModel() const
{
    return d->placesModel;
}

} // namespace Marlin
