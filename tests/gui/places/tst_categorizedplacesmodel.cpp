// The rows of the categorized places panel over the places of the fake VFS
// service: favourites, storage devices, network resources and the network,
// hidden categories and extra entries, the titles of network resources with
// their aliases in the settings file, and Qt's model tester throughout. Run
// twice: with the network places on and, as tst_categorizedplacesmodel_nonet,
// off.

#include "clients/archivemount.h"
#include "places/categorizedsortfilterproxymodel.h"
#include "runtime/clipboard.h"
#include "fakevfsservice.h"
#include "favoriteplace.h"
#include "networkresource.h"
#include "models/placesmodel.h"
#include "runtime/settings.h"
#include "storageplace.h"
#include "vfs.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// The manager in whose name setResources() emits networkResourceAdded and networkResourceRemoved.
// The service and the emitted signals have to agree on it, or the VFS never hears of the
// resources.
const QString resourcesManager = QStringLiteral("NetworkResourcesManager");
const QString storageManager = QStringLiteral("StoragePlacesManager");

// Just the exact value "off" switches the network places off; an unset variable counts as on. The
// same answer picks the settings written by initTestCase() and the rows the tests expect, so the
// two cannot drift apart.
bool networkOn()
{
    return qEnvironmentVariable("CATEGORIZED_PLACES_NETWORK") != QLatin1String("off");
}

// Each row as "header: last path section", "-" for a placeholder.
QStringList rowsOf(const CategorizedSortFilterProxyModel& model)
{
    // Goes through mapToPlacesModel() because a placeholder has a category but an invalid place
    // index. Such a row becomes "Storage devices: -", while a real one becomes, for example,
    // "Favorites: One".
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        QModelIndex place;
        QModelIndex category;
        model.mapToPlacesModel(index, &place, &category);
        rows << index.data(KCategorizedSortFilterProxyModel::CategoryDisplayRole).toString()
                + QStringLiteral(": ")
                + (place.isValid() ? model.entryByIndex(index).lastPathSection()
                                   : QStringLiteral("-"));
    }
    return rows;
}

// Builds a resource from the three fields these tests vary; the others keep their defaults. Shares
// keep type 0, and the drives in titles_data() pass 1.
NetworkResource resource(const QString& device, const QString& mountPoint, int type = 0)
{
    NetworkResource r;
    r.device = device;
    r.mountPoint = mountPoint;
    r.type = type;
    return r;
}

} // namespace

// One fake service and one temporary folder serve the whole run, so a change made by one test
// would be seen by the next. init() therefore puts hidden categories, aliases, devices and
// resources back before every test function and data row, while the model is made afresh inside
// the test.
class TestCategorizedPlacesModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void mapping_data();
    void mapping();
    void placeholder();
    void invalidIndexes();
    void mimeDataOnce();
    void titles_data();
    void titles();
    void renames();
    void titleChangeSignals();
    void oddAliasesSurvive_data();
    void oddAliasesSurvive();

private:
    // The model tester comes with every model.
    std::unique_ptr<CategorizedSortFilterProxyModel> newModel();
    // Waits until the model has rebuilt after the places changed.
    bool settle(CategorizedSortFilterProxyModel& model);
    bool setStorage(bool present);
    bool setResources(const NetworkResourceList& list);

    // Declared first and so destroyed last: the places handed to the service point at folders in
    // here.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeVfsService> m_service;
    StoragePlaceList m_storage;
    // What setResources() added last. It is the list of resources to take away again at the next
    // call.
    NetworkResourceList m_resources;
    // Mirrors what the service currently offers. It starts as true because the devices are there
    // from the beginning, and setStorage() relies on it to skip a change that has already been
    // made.
    bool m_storagePresent = true;
    // Belongs to the fixture rather than to the test, since newModel() hands out just the model.
    // The model is local to the test function and goes first; cleanup() then drops the tester.
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// The order matters: the settings file and the replies are in place before the service starts, and
// the service runs before VFS::ptr() is first asked for. Settings written later would come too
// late for the check of the network entry below.
void TestCategorizedPlacesModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Real folders behind the two panel devices, the two favourites and the extra entry of
    // mapping().
    for (const char* name : {"a", "b", "One", "Two", "extra"})
        QVERIFY(QDir().mkpath(m_dir.filePath(QLatin1String(name))));
    QVERIFY(MarlinTest::writeVfsSettings(networkOn() ? "[Network]\nEnabled=true\n"
                                                     : "[Network]\nEnabled=false\n"));
    m_service = std::make_unique<FakeVfsService>();
    MarlinTest::setPanelPlaces(*m_service, m_dir.filePath(QStringLiteral("a")),
                               m_dir.filePath(QStringLiteral("b")));
    const FavoritePlaceList favorites{
        FavoritePlace(1000, QStringLiteral("One"), m_dir.filePath(QStringLiteral("One"))),
        FavoritePlace(1001, QStringLiteral("Two"), m_dir.filePath(QStringLiteral("Two")))};
    // The reply is one argument holding the whole list, so the list is wrapped in a QVariant as a
    // single value.
    m_service->setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("favoritePlaces"),
                        {QVariant::fromValue(favorites)});
    QVERIFY(m_service->start());
    // Announced right before the call that logs it. QTest fails the test if an announced message
    // does not turn up, so this also states that the message is expected.
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QVERIFY(VFS::ptr());
    // Proves that the settings file was read: the network entry is null exactly when the run has
    // the network off.
    QCOMPARE(VFS::ptr()->networkEntry().isNull(), !networkOn());
    // The two devices of the shared panel places.
    m_storage = MarlinTest::panelStoragePlaces(m_dir.filePath(QStringLiteral("a")));
}

// The two verified calls also wait for or skip work as needed: setStorage(true) does nothing when
// the devices are present, and setResources({}) removes what the previous test left and waits
// until the VFS lists none.
void TestCategorizedPlacesModel::init()
{
    Settings::ptr()->setHiddenCategories({});
    Settings::ptr()->setNetworkResourcesAliases({});
    QVERIFY(setStorage(true));
    QVERIFY(setResources({}));
}

void TestCategorizedPlacesModel::cleanup()
{
    m_tester.reset();
}

// The QtTest mode turns a broken model rule into a test failure at the moment it happens, also
// during rebuilds that a test does not look at. A second call would replace the tester of the
// first model.
std::unique_ptr<CategorizedSortFilterProxyModel> TestCategorizedPlacesModel::newModel()
{
    auto model = std::make_unique<CategorizedSortFilterProxyModel>(nullptr);
    m_tester = std::make_unique<QAbstractItemModelTester>(
        model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    return model;
}

// Returns false when no rebuild comes within 5 seconds. The spy is made in here, so a rebuild that
// ran before the call is not seen; call it right after the change that should cause one.
bool TestCategorizedPlacesModel::settle(CategorizedSortFilterProxyModel& model)
{
    // The rebuild follows 100 ms after the last change: wait for a quiet one.
    QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
    if (!layouts.wait(5000))
        return false;
    // A rebuild may itself bring about another one. A pause of 400 ms is well beyond the 100 ms
    // delay, so a follow-up is caught before the loop ends.
    while (layouts.wait(400)) {
    }
    return true;
}

// Asking for the state that already holds returns true without a signal, so the devices are not
// announced twice.
bool TestCategorizedPlacesModel::setStorage(bool present)
{
    if (present == m_storagePresent)
        return true;
    m_storagePresent = present;
    return MarlinTest::setStoragePlacesPresent(*m_service, m_storage, present);
}

// Replaces the whole list: the old resources are removed first, then the new ones added, so one
// that is in both lists goes and comes back. The wait covers the VFS alone and not the model,
// which rebuilds later; callers follow up with settle() or a QTRY macro.
bool TestCategorizedPlacesModel::setResources(const NetworkResourceList& list)
{
    for (const NetworkResource& r : qAsConst(m_resources)) {
        if (!m_service->emitSignal(resourcesManager, QStringLiteral("networkResourceRemoved"),
                                   {QVariant::fromValue(r)}))
            return false;
    }
    for (const NetworkResource& r : list) {
        if (!m_service->emitSignal(resourcesManager, QStringLiteral("networkResourceAdded"),
                                   {QVariant::fromValue(r)}))
            return false;
    }
    m_resources = list;
    const int wanted = list.size();
    return QTest::qWaitFor([wanted] {
        return VFS::ptr()->childs(VFS::ptr()->networkResourcesEntry(), VFS::EntryChildFilters())
                   .size() == wanted;
    });
}

// Twelve rows: with and without devices, with and without an extra entry, and three settings of
// the hidden categories. The expected list is put together from blocks in the order in which the
// categories are shown.
void TestCategorizedPlacesModel::mapping_data()
{
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<bool>("storage");
    QTest::addColumn<bool>("extra");
    QTest::addColumn<QStringList>("expected");

    const QStringList favorites{"Favorites: One", "Favorites: Two"};
    const QStringList places{"Places: Home", "Places: Desktop", "Places: Trash",
                             "Places: File System"};
    const QStringList storage{"Storage devices: Stick", "Storage devices: Card"};
    // An empty category keeps one placeholder row, which lets its header show. With the devices
    // gone two rows become one.
    const QStringList noStorage{"Storage devices: -"};
    const QStringList resources{"Network resources: -"};
    // With the network off the category is missing altogether; unlike an empty one it leaves no
    // placeholder.
    const QStringList network =
        networkOn() ? QStringList{"Network: Samba", "Network: fav"} : QStringList();
    // Extra entries join the Places category, after its own four rows.
    const QStringList extra{"Places: extra"};

    for (bool withStorage : {true, false}) {
        const QStringList devices = withStorage ? storage : noStorage;
        const QString state = withStorage ? QStringLiteral("two devices")
                                          : QStringLiteral("no device");
        for (bool withExtra : {false, true}) {
            const QString tail = state + (withExtra ? QStringLiteral(", extra") : QString());
            const QStringList shownPlaces = withExtra ? places + extra : places;
            QTest::addRow("nothing hidden, %s", qPrintable(tail))
                << QStringList() << withStorage << withExtra
                << favorites + shownPlaces + devices + resources + network;
            QTest::addRow("favourites hidden, %s", qPrintable(tail))
                << QStringList{"Favorites"} << withStorage << withExtra
                << shownPlaces + devices + resources + network;
            // The setting names the category "StorageDevices", without the blank of its header.
            // The devices are left out of the expected rows whether present or not, as a hidden
            // category has no placeholder either.
            QTest::addRow("storage devices hidden, %s", qPrintable(tail))
                << QStringList{"StorageDevices"} << withStorage << withExtra
                << favorites + shownPlaces + resources + network;
        }
    }
}

void TestCategorizedPlacesModel::mapping()
{
    QFETCH(QStringList, hidden);
    QFETCH(bool, storage);
    QFETCH(bool, extra);
    QFETCH(QStringList, expected);

    // Made before the changes below, so the rows have to come from the live model following them
    // and not from a fresh start.
    auto model = newModel();
    QVERIFY(setStorage(storage));
    Settings::ptr()->setHiddenCategories(hidden);
    if (extra) {
        model->setExtraEntries({VFS::ptr()->entry(m_dir.filePath(QStringLiteral("extra")))});
        QVERIFY(settle(*model));
    }
    // Compared as one joined string, so that a failure prints both complete lists. It is retried
    // because the rebuild after a change of devices or hidden categories is delayed.
    QTRY_COMPARE(rowsOf(*model).join(QLatin1Char(',')), expected.join(QLatin1Char(',')));

    // The headers are the category places' names, in their order.
    QStringList headers;
    // Neighbouring rows with the same header count once. Were the rows of a category torn apart,
    // its header would appear twice here and the count below would be wrong.
    for (const QString& row : rowsOf(*model)) {
        const QString header = row.section(QStringLiteral(": "), 0, 0);
        if (headers.isEmpty() || headers.last() != header)
            headers << header;
    }
    // With the network on there are five categories, and four when one is hidden; with it off,
    // four and three.
    QCOMPARE(headers.size(), (networkOn() ? 5 : 4) - hidden.size());

    // The category places themselves are never rows.
    for (const Entry& category : CategorizedSortFilterProxyModel::categoryEntries())
        QVERIFY(!model->indexOfEntry(category).isValid());
    // Every row that shows a place is found again by its entry.
    for (int row = 0; row < model->rowCount(); ++row) {
        // Placeholders are not enabled and are skipped: they stand for no entry that could lead
        // back to them.
        const QModelIndex index = model->index(row, 0);
        if (!(model->flags(index) & Qt::ItemIsEnabled))
            continue;
        QCOMPARE(model->indexOfEntry(model->entryByIndex(index)), index);
    }

    // Back to the start: the tester watches the rebuilds.
    Settings::ptr()->setHiddenCategories({});
    QVERIFY(setStorage(true));
    // With the network on: 2 favourites, 4 places, 2 devices, 1 placeholder for the resources and
    // 2 network rows make 11. Without the network rows 9 remain. The extra entry is still set and
    // adds one.
    QTRY_COMPARE(model->rowCount(), networkOn() ? 11 + (extra ? 1 : 0) : 9 + (extra ? 1 : 0));
}

void TestCategorizedPlacesModel::placeholder()
{
    auto model = newModel();
    QVERIFY(setStorage(false));
    QTRY_VERIFY(rowsOf(*model).contains(QStringLiteral("Storage devices: -")));
    const QModelIndex index =
        model->index(rowsOf(*model).indexOf(QStringLiteral("Storage devices: -")), 0);
    // The row exists to carry the header, so it takes no room and can be neither selected nor
    // edited. Views and the tests recognise a placeholder by its empty flags.
    QCOMPARE(index.data(Qt::SizeHintRole).toSize(), QSize(0, 0));
    QCOMPARE(model->flags(index), Qt::NoItemFlags);
    for (int role : {int(Qt::DisplayRole), int(Qt::EditRole), int(Qt::DecorationRole),
                     int(Qt::ToolTipRole)})
        QVERIFY(!index.data(role).isValid());
    // The category role must still answer, since the header's text is taken from this row.
    QCOMPARE(index.data(KCategorizedSortFilterProxyModel::CategoryDisplayRole).toString(),
             QStringLiteral("Storage devices"));
    // A placeholder stands for no place: its entry is the root.
    QCOMPARE(model->entryByIndex(index), VFS::ptr()->placesEntry());
    // Although the place is missing the category is known, which is what a drop beside an empty
    // category needs to find its destination.
    QCOMPARE(model->categoryEntryByIndex(index), VFS::ptr()->storageDevicesEntry());
}

void TestCategorizedPlacesModel::invalidIndexes()
{
    auto model = newModel();
    // Gives the category a real row. With a placeholder in it, the check of the editable flag
    // further down would fail, as a placeholder belongs to the category but has no flags.
    QVERIFY(setResources({resource(QStringLiteral("//a/docs"), m_dir.filePath("m1"))}));
    QTRY_VERIFY(rowsOf(*model).contains(QStringLiteral("Network resources: docs on a")));
    // A flat list of one column: another column, a row past either end and a child of a row are
    // all refused, and no row has a parent.
    QVERIFY(!model->index(0, 1).isValid());
    QVERIFY(!model->index(model->rowCount(), 0).isValid());
    QVERIFY(!model->index(-1, 0).isValid());
    const QModelIndex first = model->index(0, 0);
    QVERIFY(first.isValid());
    QVERIFY(!model->index(0, 0, first).isValid());
    QCOMPARE(model->rowCount(first), 0);
    for (int row = 0; row < model->rowCount(); ++row)
        QVERIFY(!model->parent(model->index(row, 0)).isValid());
    // The usual proxy mapping yields nothing even for a valid row; mapToPlacesModel() is the way
    // to the place behind it.
    QVERIFY(!model->mapToSource(first).isValid());
    // Copy (1), move (2) and link (4) together.
    QCOMPARE(int(model->supportedDropActions()), 7);

    // Only network resources may be renamed.
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const bool resourceRow =
            model->categoryEntryByIndex(index) == VFS::ptr()->networkResourcesEntry();
        QCOMPARE(bool(model->flags(index) & Qt::ItemIsEditable), resourceRow);
        if (model->flags(index) != Qt::NoItemFlags)
            QVERIFY(model->flags(index) & Qt::ItemNeverHasChildren);
    }
}

// A repeated index and an invalid one are left out, and the order of first appearance is kept:
// four indexes give the data of two entries.
void TestCategorizedPlacesModel::mimeDataOnce()
{
    auto model = newModel();
    QTRY_VERIFY(rowsOf(*model).contains(QStringLiteral("Favorites: One")));
    const QModelIndex one = model->index(rowsOf(*model).indexOf(QStringLiteral("Favorites: One")), 0);
    const QModelIndex home = model->index(rowsOf(*model).indexOf(QStringLiteral("Places: Home")), 0);
    std::unique_ptr<QMimeData> data(model->mimeData({one, home, one, QModelIndex()}));
    QVERIFY(data);
    // Built by the clipboard directly from the two entries, so the comparison covers the formats
    // and the bytes of each without spelling them out.
    const std::unique_ptr<QMimeData> expected(Clipboard::ptr()->dragMimeData(
        EntryList() << model->entryByIndex(one) << model->entryByIndex(home)));
    QCOMPARE(data->formats(), expected->formats());
    for (const QString& format : expected->formats())
        QCOMPARE(data->data(format), expected->data(format));
    QCOMPARE(model->mimeTypes(), model->placesModel()->mimeTypes());
}

// The title of a share starts short and grows only when needed: first the bare name, then the host
// if that name occurs twice, then a number if the host does not tell the places apart.
void TestCategorizedPlacesModel::titles_data()
{
    QTest::addColumn<NetworkResourceList>("resources");
    // Display name to alias.
    QTest::addColumn<QVariantMap>("aliases");
    QTest::addColumn<QStringList>("titles");
    const QString m = m_dir.path() + QStringLiteral("/mnt");
    const NetworkResource docsOnA = resource("//a/docs", m + "1");
    const NetworkResource docsOnB = resource("//b/docs", m + "2");
    const NetworkResource pubOnA = resource("//a/pub", m + "3");
    const NetworkResource driveX = resource("x", m + "4/x", 1);
    const NetworkResource driveY = resource("y", m + "5/y", 1);
    // The display name is "docs on a"; with no other "docs" about, the host is dropped.
    QTest::newRow("one share") << NetworkResourceList{docsOnA} << QVariantMap()
                               << QStringList{"docs"};
    QTest::newRow("same share on two hosts") << NetworkResourceList{docsOnA, docsOnB}
                                             << QVariantMap() << QStringList{"docs on a", "docs on b"};
    // The places of one host are told apart by number, in row order.
    QTest::newRow("two shares of one title on one host")
        << NetworkResourceList{docsOnA, pubOnA}
        << QVariantMap{{"docs on a", "team"}, {"pub on a", "team"}}
        << QStringList{"team on a (1)", "team on a (2)"};
    // Drives have no host: numbered only.
    QTest::newRow("two drives of one title")
        << NetworkResourceList{driveX, driveY}
        << QVariantMap{{"x (XRDP)", "name"}, {"y (XRDP)", "name"}}
        << QStringList{"name (1)", "name (2)"};
    // The drive and the aliased share both read "x (XRDP)". The share does not become "x (XRDP) on
    // a", because the drive was not counted when hosts were given out; the clash is then settled
    // by numbers.
    QTest::newRow("drive names are not counted in the first pass")
        << NetworkResourceList{driveX, docsOnA}
        << QVariantMap{{"docs on a", "x (XRDP)"}}
        << QStringList{"x (XRDP) (1)", "x (XRDP) (2)"};
    // The alias is looked up by the display name "x (XRDP)" and takes its place whole. Being
    // unique it gets no number.
    QTest::newRow("alias") << NetworkResourceList{docsOnA, driveX}
                           << QVariantMap{{"x (XRDP)", "Drive"}}
                           << QStringList{"docs", "Drive"};
}

void TestCategorizedPlacesModel::titles()
{
    QFETCH(NetworkResourceList, resources);
    QFETCH(QVariantMap, aliases);
    QFETCH(QStringList, titles);
    // Set before the model exists, so the rebuild that the resources cause already finds the
    // aliases.
    Settings::ptr()->setNetworkResourcesAliases(aliases);
    auto model = newModel();
    QVERIFY(setResources(resources));
    QVERIFY(settle(*model));
    // Collects the texts of the resource rows for one role, in row order. The flags keep a
    // placeholder out of the list.
    const auto shown = [&model](int role) {
        QStringList list;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->categoryEntryByIndex(index) == VFS::ptr()->networkResourcesEntry()
                && model->flags(index) != Qt::NoItemFlags)
                list << index.data(role).toString();
        }
        return list;
    };
    QTRY_COMPARE(shown(Qt::DisplayRole), titles);
    // The edit text is the alias, else the title.
    QStringList editTexts = titles;
    // The alias is stored under the name the places model displays, so that name is fetched for
    // the place at the same position. For "team on a (1)" the edit text is the plain "team": host
    // and number must not end up in the alias when the user edits it.
    for (int i = 0; i < titles.size(); ++i) {
        const QString displayName = model->placesModel()->data(
            model->placesModel()->indexOfEntry(VFS::ptr()->childs(
                VFS::ptr()->networkResourcesEntry(), VFS::EntryChildFilters()).value(i))).toString();
        if (aliases.contains(displayName))
            editTexts[i] = aliases.value(displayName).toString();
    }
    QCOMPARE(shown(Qt::EditRole), editTexts);
}

void TestCategorizedPlacesModel::renames()
{
    auto model = newModel();
    QVERIFY(setResources({resource("//a/docs", m_dir.filePath("m1"))}));
    // Looks the row up anew at each use, as rebuilds may move it. Until the share arrives it finds
    // the placeholder, whose text is empty, and the retry below goes on.
    const auto resourceIndex = [&model] {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (model->categoryEntryByIndex(index) == VFS::ptr()->networkResourcesEntry())
                return index;
        }
        return QModelIndex();
    };
    QTRY_COMPARE(resourceIndex().data().toString(), QStringLiteral("docs"));
    // The key under which the alias is stored comes from the places model, because the title shown
    // here is the shortened "docs".
    const QString displayName =
        model->placesModel()->data(model->placesModel()->indexOfEntry(model->entryByIndex(resourceIndex()))).toString();

    // An alias, stored under the display name, shows after the rebuild.
    QVERIFY(model->setData(resourceIndex(), QStringLiteral("Team files"), Qt::EditRole));
    QCOMPARE(Settings::ptr()->networkResourcesAliases(),
             (QVariantMap{{displayName, QVariant(QStringLiteral("Team files"))}}));
    // The setting has changed at once but the rebuild is still pending, so right after setData()
    // the old title is shown.
    QCOMPARE(resourceIndex().data().toString(), QStringLiteral("docs"));
    QTRY_COMPARE(resourceIndex().data().toString(), QStringLiteral("Team files"));
    QCOMPARE(resourceIndex().data(Qt::EditRole).toString(), QStringLiteral("Team files"));

    // An empty text removes it.
    QVERIFY(model->setData(resourceIndex(), QString(), Qt::EditRole));
    // The entry is dropped from the map rather than kept with an empty alias, and the title falls
    // back to the computed one.
    QVERIFY(Settings::ptr()->networkResourcesAliases().isEmpty());
    QTRY_COMPARE(resourceIndex().data().toString(), QStringLiteral("docs"));

    // Elsewhere, or with another role, nothing is renamed.
    const QModelIndex home =
        model->index(rowsOf(*model).indexOf(QStringLiteral("Places: Home")), 0);
    QVERIFY(!model->setData(home, QStringLiteral("x"), Qt::EditRole));
    // A refused setData() returns false and must leave the settings alone, which the last check
    // confirms for the three attempts together.
    QVERIFY(!model->setData(resourceIndex(), QStringLiteral("x"), Qt::DisplayRole));
    QVERIFY(!model->setData(QModelIndex(), QStringLiteral("x"), Qt::EditRole));
    QVERIFY(Settings::ptr()->networkResourcesAliases().isEmpty());
}

void TestCategorizedPlacesModel::titleChangeSignals()
{
    auto model = newModel();
    QVERIFY(setResources({resource("//a/docs", m_dir.filePath("m1"))}));
    QTRY_VERIFY(rowsOf(*model).contains(QStringLiteral("Network resources: docs on a")));
    // The rebuild for this share may already have run, in which case settle() times out; that is
    // accepted. What counts is that nothing is pending when the spies below are made, or their
    // counts would include it.
    QVERIFY(settle(*model) || true);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy layouts(model.get(), &QAbstractItemModel::layoutChanged);
    // A second share of that name retitles both rows.
    QVERIFY(setResources({resource("//a/docs", m_dir.filePath("m1")),
                          resource("//b/docs", m_dir.filePath("m2"))}));
    QVERIFY(settle(*model));
    // One signal spans both rows, "docs" having become "docs on a" and "docs on b". Its arguments
    // are the first index, the last index and the roles.
    QCOMPARE(changed.count(), 1);
    const QVector<int> roles = changed.at(0).at(2).value<QVector<int>>();
    QCOMPARE(roles, (QVector<int>{Qt::DisplayRole, Qt::EditRole}));
    const QModelIndex top = changed.at(0).at(0).value<QModelIndex>();
    const QModelIndex bottom = changed.at(0).at(1).value<QModelIndex>();
    QCOMPARE(bottom.row() - top.row(), 1);
    QCOMPARE(model->categoryEntryByIndex(top), VFS::ptr()->networkResourcesEntry());
    // The signal's own rebuild found nothing new and ended the chain.
    QCOMPARE(layouts.count(), 2);
}

// Names that a settings file could mangle: bytes that are no text, the separator of settings keys,
// the escape sign, blanks at both ends, and characters with a meaning of their own in such files.
void TestCategorizedPlacesModel::oddAliasesSurvive_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::newRow("not UTF-8") << QFile::decodeName(QByteArrayLiteral("caf\xe9"));
    QTest::newRow("slash") << QStringLiteral("docs/on/a");
    QTest::newRow("percent") << QStringLiteral("100% %2f");
    QTest::newRow("blanks") << QStringLiteral("  two  blanks ");
    QTest::newRow("equals and semicolon") << QStringLiteral("a=b;c");
}

void TestCategorizedPlacesModel::oddAliasesSurvive()
{
    QFETCH(QString, displayName);
    QVariantMap aliases;
    // The odd name is part of the alias as well, so the key and the value of the map are both put
    // to the test.
    aliases.insert(displayName, QString(QStringLiteral("alias of ") + displayName));
    Settings::ptr()->setNetworkResourcesAliases(aliases);
    // Writes pending changes to disk; without it the reader below might not find them yet.
    Settings::ptr()->sync();
    // Read back from the file by a reader of its own.
    QSettings file(QStringLiteral("norvale"), QStringLiteral("marlin"));
    QCOMPARE(file.value(QStringLiteral("Global/networkResourcesAliases")).toMap(), aliases);
}

QTEST_MAIN(TestCategorizedPlacesModel)
#include "tst_categorizedplacesmodel.moc"
