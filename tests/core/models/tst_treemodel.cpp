// The tree and places models over real temporary folders with real inotify,
// the places of the fake VFS service, and Qt's model tester on every model.

#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "entryfactory_p.h"
#include "entrylist.h"
#include "mounting/entrywatcher.h"
#include "fakevfsservice.h"
#include "favoriteplace.h"
#include "models/modelitem.h"
#include "modeltesting.h"
#include "models/placesmodel.h"
#include "models/placesmodel_p.h"
#include "models/treemodel.h"
#include "models/treemodel_p.h"
#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;
using MarlinTest::ModelTesting;

namespace {

Entry entryOf(const QString& path)
{
    return VFS::ptr()->entry(path);
}

// Works for indexes of the models under test, which keep their item in the internal pointer. An
// invalid index gives null, so check the index or the row before using the result.
ModelItem* itemOf(const QModelIndex& index)
{
    return static_cast<ModelItem*>(index.internalPointer());
}

// Shows the rows as they are at the moment and fetches nothing: a folder not listed yet looks
// empty. The order is that of the model, which the tests compare as well.
QStringList childNames(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex())
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << itemOf(model.index(row, 0, parent))->entry().lastPathSection();
    return names;
}

// The entries whose listings the model reported, in order.
QStringList listedNames(const QSignalSpy& spy)
{
    // Repeated listings stay in the result, so the tests can count a name to learn how often its
    // folder was reported.
    QStringList names;
    for (const QList<QVariant>& args : spy)
        names << args.at(0).value<Entry>().lastPathSection();
    return names;
}

} // namespace

class TestTreeModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void shape();
    void refinedChildren();
    void trash();
    void pathCreatesItems();
    void outsideRoot();
    void refreshAnyItem();
    void folderShownTwice();
    void placesOpenOnlyGroups();
    void placesRefuseOthers();
    void extraEntries();
    void extraEntryPrefix();
    void sameExtraEntriesRebuild();
    void createdWhileListing();

private:
    std::unique_ptr<TreeModel> listedTree(ModelFilter::EntryFilters filters = ModelFilter::AllEntries);
    std::unique_ptr<PlacesModel> listedPlaces(const EntryList& extra = {});

    QTemporaryDir m_dir;
    // A folder inside m_dir and not m_dir itself, so that outsideRoot() can make a folder next to
    // the model's root.
    QString m_root;
    FakeVfsService m_service;
};

void TestTreeModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ModelTesting::install();
    m_root = m_dir.filePath(QStringLiteral("root"));
    // "a" gives three levels to walk down, "empty" will hold a file but no folder, ".hid" is for
    // the hidden setting, and "Doc" with "Documents" for the prefix check. A name added here
    // changes the lists expected in several tests.
    for (const char* path : {"a/b/c", "empty", ".hid/inner", "data/Doc", "data/Documents/x"})
        QVERIFY(QDir().mkpath(m_root + QLatin1Char('/') + QLatin1String(path)));
    for (const char* path : {"f.txt", "a/x.txt", "empty/file"}) {
        QFile f(m_root + QLatin1Char('/') + QLatin1String(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // The one favourite the fake service reports. It is set before the service starts and before
    // VFS is first used, and placesOpenOnlyGroups() looks for it by its name "Projects", not by
    // the folder "a" it points to.
    const FavoritePlaceList favorites{
        FavoritePlace(1000, QStringLiteral("Projects"), m_root + QStringLiteral("/a"))};
    m_service.setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("favoritePlaces"),
                       {QVariant::fromValue(favorites)});
    QVERIFY(m_service.start());
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    // This first use of VFS comes after the service is up, and the message announced above has to
    // appear by the end of this function, or Qt Test fails it.
    QVERIFY(!VFS::ptr()->favoritesEntry().isNull());
}

void TestTreeModel::cleanup()
{
    const QStringList warnings = ModelTesting::takeWarnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// Gives a model of m_root whose listings have come to rest, or null if none came within ten
// seconds; callers have to check for null before going on.
std::unique_ptr<TreeModel> TestTreeModel::listedTree(ModelFilter::EntryFilters filters)
{
    auto model = std::make_unique<TreeModel>(filters);
    ModelTesting::attach(model.get());
    // Made before rebuild(), so that no listing can slip by unseen.
    QSignalSpy listed(model.get(), &Model::dirListed);
    model->rebuild(entryOf(m_root));
    // The tester fetches every folder that may have children: wait for the
    // listings to settle.
    if (!listed.wait(10000))
        return nullptr;
    QTest::qWait(0);
    // Each listing that arrives starts another 300 ms of waiting. The loop ends at the first such
    // span with no listing, so spies made later by a test do not pick up leftovers of the first
    // fetch.
    while (listed.wait(300)) {
    }
    return model;
}

void TestTreeModel::shape()
{
    auto model = listedTree(ModelFilter::EntryFilters());
    QVERIFY(model);
    QCOMPARE(QString::fromLatin1(model->metaObject()->className()), QStringLiteral("Marlin::TreeModel"));
    // "f.txt" lies in the root and ".hid" beside it; neither may be among the rows.
    QCOMPARE(model->mode(), Model::TreeViewMode);
    // Files never become items, hidden folders only when shown.
    QCOMPARE(childNames(*model), (QStringList{"a", "data", "empty"}));
    const QModelIndex a = model->index(0, 0);
    QVERIFY(!model->parent(a).isValid());
    // "a" also holds x.txt, which must be left out at this level too.
    QCOMPARE(childNames(*model, a), QStringList{"b"});
    const QModelIndex b = model->index(0, 0, a);
    QCOMPARE(model->parent(b), a);
    QCOMPARE(model->parent(b).column(), b.column());
    QCOMPARE(childNames(*model, b), QStringList{"c"});
    // Unlike the flat list's, a tree's items may have children: a view
    // must ask.
    QVERIFY(!(model->flags(a) & Qt::ItemNeverHasChildren));
    QVERIFY(!(model->flags(b) & Qt::ItemNeverHasChildren));

    // The tree was at rest, so the next dirListed comes from the changed setting. The indexes
    // taken above are not used past this point, as the new listing changes the rows they refer to.
    QSignalSpy listed(model.get(), &Model::dirListed);
    model->setShowHiddenEntries(true);
    QVERIFY(listed.wait(30000));
    QCOMPARE(childNames(*model), (QStringList{".hid", "a", "data", "empty"}));
}

void TestTreeModel::refinedChildren()
{
    auto model = listedTree();
    QVERIFY(model);
    // Until refined every folder shows an expander; then only one that may
    // hold folders.
    for (const char* name : {"a", "empty"}) {
        const QModelIndex index = model->index(childNames(*model).indexOf(QLatin1String(name)), 0);
        ModelItem* item = itemOf(index);
        // Puts the item back to its unrefined state, in which it claims to have children; without
        // this an item already refined would have nothing left to do.
        item->setHasNodeChilds(true);
        QVERIFY(item->needsRefine());
        item->refine();
        QCOMPARE(model->hasChildren(index),
                 VFS::ptr()->mayContainContainers(item->entry()));
        // Fixes the answers themselves: "a" holds "b" and gives true, "empty" holds just a file
        // and gives false. The comparison before it would also hold if VFS gave the same answer
        // for both.
        QCOMPARE(model->hasChildren(index), qstrcmp(name, "a") == 0);
    }
}

void TestTreeModel::trash()
{
    // No model tester here: below the computer lies the whole file system,
    // which the tester would fetch down to ten levels again after every
    // insertion, for longer than the test runs.
    TreeModel model(ModelFilter::AllEntries);
    QSignalSpy listed(&model, &Model::dirListed);
    model.rebuild(VFS::ptr()->computerEntry());
    QVERIFY(listed.wait(30000));
    // Stays -1 if the computer has no trash place, and the check after the loop then stops the
    // test.
    int row = -1;
    for (int i = 0; i < model.rowCount(); ++i) {
        if (itemOf(model.index(i, 0))->entry().isTrashDirPlace())
            row = i;
    }
    QVERIFY(row >= 0);
    const QModelIndex trash = model.index(row, 0);
    // The item itself still says it may have children; it is the model that makes the exception
    // for the trash. Both are checked, because a false flag on the item would make the second
    // check meaningless.
    QVERIFY(itemOf(trash)->hasNodeChilds());
    QVERIFY(!model.hasChildren(trash));
    // Asked for its children, it is marked listed without a listing.
    listed.clear();
    model.fetchMore(trash);
    QVERIFY(itemOf(trash)->isChildsInited());
    QVERIFY(!model.canFetchMore(trash));
    QCOMPARE(model.rowCount(trash), 0);
    // A listing would be reported through the event loop, so it is given 200 ms to turn up before
    // its absence is taken as proof.
    QTest::qWait(200);
    QVERIFY(!listedNames(listed).contains(itemOf(trash)->entry().lastPathSection()));
}

void TestTreeModel::pathCreatesItems()
{
    // listedTree() is not used here, because the path has to be asked for before any listing has
    // come in.
    TreeModel model(ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    QSignalSpy listed(&model, &Model::dirListed);
    model.rebuild(entryOf(m_root));
    // No event loop has run since rebuild(), so the model has to make the items for "a", "b" and
    // "c" itself instead of finding them.
    const QModelIndexList path = model.pathIndexList(entryOf(m_root + QStringLiteral("/a/b/c")));
    // One index for the root and one for each of the three levels. The root has no row of its own
    // and is given as an invalid index in front.
    QCOMPARE(path.size(), 4);
    QVERIFY(!path.at(0).isValid());
    QStringList names;
    for (int i = 1; i < 4; ++i) {
        QVERIFY(path.at(i).isValid());
        names << itemOf(path.at(i))->entry().lastPathSection();
    }
    QCOMPARE(names, (QStringList{"a", "b", "c"}));
    QCOMPARE(model.parent(path.at(3)), path.at(2));
    // One listing per level; those arriving later add no duplicates.
    QTRY_VERIFY(listedNames(listed).contains("b"));
    QTRY_VERIFY(listedNames(listed).contains("a"));
    QTRY_VERIFY(listedNames(listed).contains("root"));
    for (const char* name : {"root", "a", "b"})
        QCOMPARE(listedNames(listed).count(QLatin1String(name)), 1);
    // "a" was made by the path and "data" and "empty" by the listing; together they must be in
    // sort order, with "a" there once.
    QCOMPARE(childNames(model), (QStringList{"a", "data", "empty"}));
    QCOMPARE(childNames(model, path.at(1)), QStringList{"b"});
    QCOMPARE(childNames(model, path.at(2)), QStringList{"c"});
    // Plain indexes are not updated when rows move. This one still holds because "a" sorts first
    // and "b" is its one row, so the late listings shift neither.
    QCOMPARE(model.indexOfEntry(entryOf(m_root + QStringLiteral("/a/b"))), path.at(2));
}

void TestTreeModel::outsideRoot()
{
    auto model = listedTree();
    QVERIFY(model);
    const QString outside = m_dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QVERIFY(!model->indexOfEntry(entryOf(outside)).isValid());
    // A path inside the tree has an index for the root and one per level; for an entry outside
    // just one is left.
    QCOMPARE(model->pathIndexList(entryOf(outside)).size(), 1);
}

void TestTreeModel::refreshAnyItem()
{
    auto model = listedTree();
    QVERIFY(model);
    const QModelIndex a = model->index(0, 0);
    QCOMPARE(childNames(*model, a), QStringList{"b"});
    // The three spies are made once the tree is at rest, so what they record first belongs to the
    // refresh.
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy listed(model.get(), &Model::dirListed);
    ModelPrivate::get(model.get())->refreshItem(itemOf(a));
    QVERIFY(listed.wait(30000));
    // Only the first listing is looked at, since the tester may fetch the folders below "a" again
    // afterwards.
    QCOMPARE(listed.at(0).at(0).value<Entry>(), itemOf(a)->entry());
    // The rows below "a" are taken out and put in again, while the row of "a" itself stays. That
    // is why the index taken before the refresh can still be used.
    QCOMPARE(removed.first().at(0).toModelIndex(), a);
    QCOMPARE(inserted.first().at(0).toModelIndex(), a);
    QCOMPARE(childNames(*model, a), QStringList{"b"});
}

void TestTreeModel::folderShownTwice()
{
    // Two items of one folder: one listing fills both, each with its own
    // row signals and dirListed.
    auto model = listedTree();
    QVERIFY(model);
    ModelPrivate* d = ModelPrivate::get(model.get());
    const Entry b = entryOf(m_root + QStringLiteral("/a/b"));
    // value(0) gives null for an empty list, where first() would be an error; the next line checks
    // for it.
    ModelItem* first = d->findItems(b).value(0);
    QVERIFY(first && first->isChildsInited());
    QSignalSpy listed(model.get(), &Model::dirListed);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    // The second item is fetched at once (by the tester); the first asks for
    // the same listing again.
    ModelItem* second = d->insertItem(b, d->root);
    QVERIFY(second);
    d->fetchChildren(second);
    d->refreshItem(first);
    // The listing is answered through the event loop, so neither item may be marked as listed yet.
    // This also proves that the refresh emptied the first one.
    QVERIFY(!first->isChildsInited() && !second->isChildsInited());
    QTRY_COMPARE(listedNames(listed).count(QStringLiteral("b")), 2);
    QSet<ModelItem*> parents;
    for (const QList<QVariant>& args : inserted) {
        // The insertion of the second item itself has the root as its parent, an invalid index
        // with no item, and is passed over. What remains are the rows put below the two items.
        if (args.at(0).toModelIndex().isValid())
            parents.insert(itemOf(args.at(0).toModelIndex()));
    }
    QCOMPARE(parents, (QSet<ModelItem*>{first, second}));
    for (ModelItem* item : {first, second}) {
        // Each has its own item for "c", and just one: the shared listing must not be applied
        // twice to either of them.
        QCOMPARE(item->childCount(), 1);
        QVERIFY(item->isChildsInited());
    }
}

std::unique_ptr<PlacesModel> TestTreeModel::listedPlaces(const EntryList& extra)
{
    auto model = std::make_unique<PlacesModel>();
    ModelTesting::attach(model.get());
    QSignalSpy listed(model.get(), &Model::dirListed);
    // Set before rebuild(), so that the first listing already has the extra entries in it.
    model->setExtraEntries(extra);
    model->rebuild(VFS::ptr()->rootEntry());
    if (!listed.wait(10000))
        return nullptr;
    while (listed.wait(300)) {
    }
    return model;
}

void TestTreeModel::placesOpenOnlyGroups()
{
    auto model = listedPlaces();
    QVERIFY(model);
    QCOMPARE(QString::fromLatin1(model->metaObject()->className()), QStringLiteral("Marlin::PlacesModel"));
    QCOMPARE(model->mode(), Model::PlacesViewMode);
    QVERIFY(model->rowCount() > 1);
    int groups = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        ModelItem* item = itemOf(index);
        // Groups may be opened, so the checks for a place without children do not apply to them.
        // They are counted, since the favourites part needs at least one.
        if (PlacesModelPrivate::isGroupPlace(item->entry())) {
            ++groups;
            continue;
        }
        // Listed at once, with nothing below.
        QVERIFY(item->isChildsInited());
        QCOMPARE(model->rowCount(index), 0);
        QVERIFY(!model->canFetchMore(index));
    }
    QVERIFY(groups > 0);
    // The invalid index of the root and the row of the group; the group's child comes from the
    // reply set in initTestCase().
    const QModelIndexList favorites = model->pathIndexList(VFS::ptr()->favoritesEntry());
    QCOMPARE(favorites.size(), 2);
    QCOMPARE(childNames(*model, favorites.last()), QStringList{"Projects"});
}

void TestTreeModel::placesRefuseOthers()
{
    auto model = listedPlaces();
    QVERIFY(model);
    // The cast holds because listedPlaces() makes a PlacesModel; for a plain TreeModel it would
    // not.
    PlacesModelPrivate* d = static_cast<PlacesModelPrivate*>(ModelPrivate::get(model.get()));
    const Entry home = VFS::ptr()->homeEntry();
    // States why the home entry is refused: the folder it lies in is not one of the groups the
    // model opens.
    QVERIFY(!PlacesModelPrivate::isGroupPlace(VFS::ptr()->parent(home)));
    QVERIFY(!d->isAllowedEntry(home));
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    // Claims that an entry was made, although nothing changed on disk. The notice reaches the
    // model as a posted call, which the next line delivers at once; without that the count of 0
    // would prove nothing.
    VFS::ptr()->entryWatcher()->notifyEntryCreated(home);
    QCoreApplication::sendPostedEvents(model.get(), QEvent::MetaCall);
    QCOMPARE(inserted.count(), 0);
    QVERIFY(d->findItems(home).isEmpty());
}

void TestTreeModel::extraEntries()
{
    const Entry x = entryOf(m_root + QStringLiteral("/empty"));
    const Entry y = entryOf(m_root + QStringLiteral("/a"));
    auto model = listedPlaces(EntryList() << x << y);
    QVERIFY(model);
    // The model hands the list back in the order it was given, x before y, but shows the rows
    // sorted: "a" before "empty".
    QCOMPARE(model->extraEntries(), EntryList() << x << y);
    const int rows = model->rowCount();
    // Non-places after the places, in their sort order.
    QCOMPARE(itemOf(model->index(rows - 2, 0))->entry(), y);
    QCOMPARE(itemOf(model->index(rows - 1, 0))->entry(), x);
    // An extra entry is not opened here, so the path to "a/b/c" ends at the row of "a", the
    // nearest entry the model shows.
    const QModelIndexList inY = model->pathIndexList(entryOf(m_root + QStringLiteral("/a/b/c")));
    QCOMPARE(inY, (QModelIndexList{QModelIndex(), model->index(rows - 2, 0)}));
    const QModelIndexList inX = model->pathIndexList(x);
    QCOMPARE(inX, (QModelIndexList{QModelIndex(), model->index(rows - 1, 0)}));
}

void TestTreeModel::extraEntryPrefix()
{
    // "Doc" is a prefix of "Documents" by text, not by path.
    const Entry documents = entryOf(m_root + QStringLiteral("/data/Documents"));
    const Entry doc = entryOf(m_root + QStringLiteral("/data/Doc"));
    auto model = listedPlaces(EntryList() << documents << doc);
    QVERIFY(model);
    // As text, "data/Documents/x" begins with "data/Doc" too, so a search by text alone could end
    // at the wrong row. Asking for "Doc" itself afterwards checks that the shorter path still
    // finds its own entry.
    const QModelIndexList path =
        model->pathIndexList(entryOf(m_root + QStringLiteral("/data/Documents/x")));
    QCOMPARE(path.size(), 2);
    QCOMPARE(itemOf(path.last())->entry(), documents);
    QCOMPARE(itemOf(model->pathIndexList(doc).last())->entry(), doc);
}

void TestTreeModel::sameExtraEntriesRebuild()
{
    const EntryList extra{entryOf(m_root + QStringLiteral("/empty"))};
    auto model = listedPlaces(extra);
    QVERIFY(model);
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy listed(model.get(), &Model::dirListed);
    // Gives the model the list it already has. The reset must come all the same and within the
    // call, as the count is read before any event loop runs; the new listing follows later.
    model->setExtraEntries(model->extraEntries());
    QCOMPARE(resets.count(), 1);
    QVERIFY(listed.wait(30000));
    QCOMPARE(itemOf(model->index(model->rowCount() - 1, 0))->entry(), extra.first());
}

void TestTreeModel::createdWhileListing()
{
    // The listing of "a" has taken its list; a folder made now must not be
    // lost when the list comes.
    auto model = listedTree();
    QVERIFY(model);
    ModelPrivate* d = ModelPrivate::get(model.get());
    const QList<ModelItem*> found = d->findItems(entryOf(m_root + QStringLiteral("/a/b")));
    QCOMPARE(found.size(), 1);
    ModelItem* b = found.first();
    // Sets by hand the state "b" has while its listing is under way, asked for but not filled yet,
    // so the test need not hit that moment by chance.
    b->setChildsInited(false);
    b->setChildsIniting(true);
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/a/b/late")));
    const Entry late = entryOf(m_root + QStringLiteral("/a/b/late"));
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    // The folder was really made, so the watcher may report it as well. One item and one insertion
    // at the end show that a second notice adds no second row.
    VFS::ptr()->entryWatcher()->notifyEntryCreated(late);
    QCoreApplication::sendPostedEvents(model.get(), QEvent::MetaCall);
    QTRY_COMPARE(d->findItems(late).size(), 1);
    QCOMPARE(d->findItems(late).first()->parent(), b);
    QCOMPARE(inserted.count(), 1);
    // Ends the pretended listing, so that the model is not left waiting for one that will never
    // come.
    b->setChildsIniting(false);
    b->setChildsInited(true);
    // The folders under m_root are shared by the test functions, so the tree is put back as
    // initTestCase() made it.
    QVERIFY(QDir().rmdir(m_root + QStringLiteral("/a/b/late")));
}

QTEST_MAIN(TestTreeModel)
#include "tst_treemodel.moc"
