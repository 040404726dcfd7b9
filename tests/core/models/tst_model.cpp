// The folder item model over real temporary folders, real inotify through
// the VFS object's entry watcher, the fake VFS service for favourites and a
// plug-in with "Size" and "Value" columns. Qt's model tester watches every
// model; its warnings fail the test but the one named in modeltesting.h.

#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "models/entrybasepropertyset.h"
#include "entryfactory_p.h"
#include "entrylist.h"
#include "runtime/entryviewparameters.h"
#include "mounting/entrywatcher.h"
#include "fakevfsservice.h"
#include "favoriteplace.h"
#include "models/model.h"
#include "models/model_p.h"
#include "models/propertyenumerator_p.h"
#include "models/modelitem.h"
#include "modeltesting.h"
#include "models/propertyenumerator.h"
#include "models/props.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "vfssettings.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Marlin;
using MarlinTest::FakeVfsService;
using MarlinTest::ModelTesting;

namespace {

// How long a listing may take: folders of 10,000 entries, listed and sorted
// under the sanitizers on a machine whose every core is busy.
constexpr int listingWait = 120000;

// Creates the file or empties an existing one. With no content the write returns 0, which equals
// the size, so the default argument makes an empty file and reports success; a failed open or a
// short write gives false.
bool writeFile(const QString& path, const QByteArray& content = QByteArray())
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

Entry entryOf(const QString& path)
{
    return VFS::ptr()->entry(path);
}

// The meta information options for folder names and icons, set while it
// lives.
class MetaInfoOptions
{
public:
    // The initialisers read both options before set() changes them. The destructor puts back
    // exactly those values, also when a failed check leaves the test early, so the next test does
    // not inherit the options.
    explicit MetaInfoOptions(bool enabled)
        : m_names(EntryViewParameters::ptr()->useMetaInfoForDirNames())
        , m_icons(EntryViewParameters::ptr()->useMetaInfoForDirIcons())
    {
        set(enabled);
    }
    ~MetaInfoOptions()
    {
        EntryViewParameters::ptr()->setUseMetaInfoForDirNames(m_names);
        EntryViewParameters::ptr()->setUseMetaInfoForDirIcons(m_icons);
    }
    // Const because it changes the shared parameters and no member. A test can so switch a const
    // object several times and still get the first values back at its end.
    void set(bool enabled) const
    {
        EntryViewParameters::ptr()->setUseMetaInfoForDirNames(enabled);
        EntryViewParameters::ptr()->setUseMetaInfoForDirIcons(enabled);
    }

private:
    const bool m_names;
    const bool m_icons;
};

// Display texts of the rows below the root, in order.
QStringList names(const Model& model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list << model.index(row, 0).data().toString();
    return list;
}

// The index carries its item as the internal pointer. An invalid index holds a null pointer, so
// the row has to exist before the result is used.
ModelItem* itemAt(const Model& model, int row)
{
    return static_cast<ModelItem*>(model.index(row, 0).internalPointer());
}

// Compares display texts, which need not be file names: a desktop file, or a folder with a
// .directory file, can show another name. Gives the first match or -1, and reads all rows on each
// call.
int rowOf(const Model& model, const QString& name)
{
    return names(model).indexOf(name);
}

// Runs the model's queued handlers of what the watcher sent so far.
void deliver(Model& model)
{
    // Runs the calls already queued for this model, in the test's thread and before it returns. It
    // does not wait for a thread that is still at work; where that is needed the tests wait on a
    // signal.
    QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
}

} // namespace

// The tests share one temporary folder, one fake service and the process-wide sorting parameters.
// They therefore make subfolders of their own, and cleanup() returns the parameters to fixed
// values. The 10,000 files of m_big serve many tests and must stay as initTestCase() made them: a
// test that needs a creation or deletion there reports one to the model without touching the disk.
class TestModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void dataAndFlags_data();
    void dataAndFlags();
    void badEntry();
    void largeListing();
    void deferredListing_data();
    void deferredListing();
    void deferredListingFlags_data();
    void deferredListingFlags();
    void largeListingShowsAsSmall_data();
    void largeListingShowsAsSmall();
    void optionsChangedWhileIdle();
    void largeOrder_data();
    void largeOrder();
    void largeEqualValues();
    void listingEdges();
    void dotDot();
    void changes_data();
    void changes();
    void kindOrder_data();
    void kindOrder();
    void placesFirst();
    void favoritesOrder_data();
    void favoritesOrder();
    void valueOrder_data();
    void valueOrder();
    void equalValues();
    void intransitiveKinds();
    void missingChild();
    void sortIndexChanges();
    void persistentIndexes_data();
    void persistentIndexes();
    void rebuildCalls_data();
    void rebuildCalls();
    void insertEntries_data();
    void insertEntries();
    void insertBatches_data();
    void insertBatches();
    void insertWhileListed();
    void listedAttributes();

private:
    // A model of the folder, listed; with the tester attached.
    std::unique_ptr<Model> listed(const QString& folder, Model::Mode mode = Model::IconViewMode,
                                  bool dotDot = false, ModelFilter::EntryFilters filters =
                                                           ModelFilter::AllEntries);
    QString makeFolder(const QString& name, const QStringList& files,
                       const QStringList& folders = {});

    QTemporaryDir m_dir;
    FakeVfsService m_service;
    QString m_big;
};

// The reply is set and the service started before the VFS object is used here, since the
// favourites entry is checked right afterwards and favoritesOrder() later lists the three places.
// The expected message has to be announced before that first use as well.
void TestModel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    ModelTesting::install();
    // QSignalSpy stores signal arguments as variants and needs their types registered. These two
    // are the arguments of layoutChanged() and layoutAboutToBeChanged(), which several tests
    // count.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_MODEL_PLUGIN_DIR)));

    // Favourites in a known place-tree order that differs from name order.
    FavoritePlaceList favorites;
    int id = 1000;
    // The tree order Mid, Zeta, Alpha is neither the ascending order (Alpha, Mid, Zeta) nor the
    // descending one (Zeta, Mid, Alpha), so favoritesOrder() can tell which of the three the model
    // used.
    for (const char* name : {"Mid", "Zeta", "Alpha"}) {
        const QString path = m_dir.filePath(QStringLiteral("fav-%1").arg(QLatin1String(name)));
        QVERIFY(QDir().mkpath(path));
        favorites << FavoritePlace(id++, QLatin1String(name), path);
    }
    m_service.setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("favoritePlaces"),
                       {QVariant::fromValue(favorites)});
    QVERIFY(m_service.start());
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    QVERIFY(!VFS::ptr()->favoritesEntry().isNull());

    m_big = m_dir.filePath(QStringLiteral("big"));
    QVERIFY(QDir().mkpath(m_big));
    // Padding to five digits makes name order and number order agree: f00000 comes first and
    // f09999 last, and row n of an ascending listing shows file n. The tests work out rows from
    // that.
    for (int i = 0; i < 10000; ++i)
        QVERIFY(writeFile(QStringLiteral("%1/f%2").arg(m_big).arg(i, 5, 10, QLatin1Char('0'))));
}

// Runs after each test and data row, failed ones included. The sorting parameters are shared by
// the models of the whole process, so a value set for one row would otherwise reach the next. The
// model tester's warnings are fetched here too, so they fail a test whose own checks have passed.
void TestModel::cleanup()
{
    EntryViewParameters* p = EntryViewParameters::ptr();
    p->setSortFoldersBeforeFiles(true);
    p->setSortArchivesBeforeFiles(false);
    p->setLocaleSortingEnabled(false);
    p->setNumericSortingEnabled(false);
    p->setLatinLettersFirst(false);
    const QStringList warnings = ModelTesting::takeWarnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// The spy exists before rebuild() is called, so the end of the listing can't be overlooked.
// Returns null on a time-out, which is why callers check the pointer before they use it. A test
// that wants other sorting parameters has to set them before the call, because the listing is
// sorted by those in force.
std::unique_ptr<Model> TestModel::listed(const QString& folder, Model::Mode mode, bool dotDot,
                                         ModelFilter::EntryFilters filters)
{
    auto model = std::make_unique<Model>(mode, filters);
    ModelTesting::attach(model.get());
    model->setShowDotDot(dotDot);
    QSignalSpy spy(model.get(), &Model::dirListed);
    model->rebuild(entryOf(folder));
    if (!spy.wait(listingWait))
        return nullptr;
    return model;
}

// Each file gets five bytes; the checks for the text "5" and for equal sizes count on it. Names
// may be nested, as in "flags/inner", since mkpath() makes the parents. An existing folder is
// added to, not emptied, so data rows with different files need different names. Write results are
// not checked here: a failure shows up in the caller's checks of the rows.
QString TestModel::makeFolder(const QString& name, const QStringList& files,
                              const QStringList& folders)
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(path);
    for (const QString& f : files)
        writeFile(path + QLatin1Char('/') + f, QByteArray(5, 'x'));
    for (const QString& f : folders)
        QDir().mkpath(path + QLatin1Char('/') + f);
    return path;
}

void TestModel::dataAndFlags_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("sizeColumn");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("display");
    QTest::addColumn<bool>("canEnter");

    // Column 0: enabled, selectable (not ".."), draggable (places only in
    // mode 1), droppable on folders, folder places and archives. The size
    // column of the table has neither drag nor drop. No item of the flat
    // list has children (0x80).
    struct Kind
    {
        const char* name;
        int flags;
        int placeModeFlags;
        int otherColumnFlags;
        QVariant display;
        bool canEnter;
    };
    // As an example, 0xa5 is never-has-children 0x80, enabled 0x20, draggable 0x04 and selectable
    // 0x01, and 0xad adds droppable 0x08. A place outside mode 1 has 0xa9, droppable but not
    // draggable, and ".." has 0xac, without the selectable bit. "root" is the invalid index, which
    // accepts drops and nothing else.
    const Kind kinds[] = {
        {"file", 0xa5, 0xa5, 0xa1, QStringLiteral("f.txt"), false},
        {"folder", 0xad, 0xad, 0xa1, QStringLiteral("enter-dir"), true},
        {"place", 0xa9, 0xad, 0xa1, QVariant(), false},
        {"dotdot", 0xac, 0xac, 0xa0, QStringLiteral(".."), false},
        {"archive", 0xad, 0xad, 0xa1, QStringLiteral("a.zip"), false},
        {"root", 0x08, 0x08, 0x08, QVariant(), false},
    };
    for (int mode : {0, 1, 2, 8, 16}) {
        for (const Kind& k : kinds) {
            QTest::addRow("mode %d %s", mode, k.name)
                << mode << k.name << false << (mode == 1 ? k.placeModeFlags : k.flags)
                << k.display.toString() << k.display << k.canEnter;
            // Of the modes tried, 8 is the one with more than one column, so the size column is
            // asked there alone. The root has no neighbouring cell and gets no such row. The file
            // shows its size; the other kinds show an empty string, which is not the same as an
            // invalid value.
            if (mode == 8 && qstrcmp(k.name, "root") != 0)
                QTest::addRow("mode 8 %s size column", k.name)
                    << mode << k.name << true << k.otherColumnFlags << k.display.toString()
                    << QVariant(QString::fromLatin1(k.name) == QLatin1String("file")
                                    ? QVariant(QStringLiteral("5"))
                                    : QVariant(QString()))
                    << k.canEnter;
        }
    }
}

void TestModel::dataAndFlags()
{
    QFETCH(int, mode);
    QFETCH(QString, kind);
    QFETCH(bool, sizeColumn);
    QFETCH(int, flags);
    QFETCH(QString, name);
    QFETCH(QVariant, display);
    QFETCH(bool, canEnter);

    const QString folder = makeFolder(QStringLiteral("flags/inner"), {QStringLiteral("f.txt"),
                                                                      QStringLiteral("a.zip")},
                                      {QStringLiteral("enter-dir")});
    auto model = listed(folder, Model::Mode(mode), true);
    QVERIFY(model);
    const Entry place = VFS::ptr()->homeEntry();
    ModelPrivate* d = ModelPrivate::get(model.get());
    // A folder's listing brings no place, so one is put among the rows by hand. Together with
    // "..", enter-dir, a.zip and f.txt that makes five rows.
    QVERIFY(d->insertItem(place, d->root));
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->columnCount(), mode == 8 ? 4 : 1);

    QModelIndex index;
    // The text of the home place depends on the system. Its row is therefore found through the
    // root's list of children instead of by name, and its expected text is read from the model
    // further down.
    if (kind == QLatin1String("place"))
        index = model->index(d->root->childs().indexOf(d->root->child(place)), 0);
    else if (kind == QLatin1String("dotdot"))
        index = model->index(0, 0);
    else if (kind != QLatin1String("root"))
        index = model->index(rowOf(*model, name), 0);
    QCOMPARE(index.isValid(), kind != QLatin1String("root"));
    if (kind == QLatin1String("place") && !sizeColumn)
        display = index.data();
    const int size = model->propertyIndex(QStringLiteral("Size"));
    // The plug-in's "Size" and "Value" follow the two columns for name and type, which makes them
    // 2 and 3. Other tests write these numbers outright and would ask the wrong column if the
    // order changed.
    QCOMPARE(size, 2);
    if (sizeColumn)
        index = index.sibling(index.row(), size);

    QCOMPARE(int(model->flags(index)), flags);
    QCOMPARE(model->data(index, Qt::DisplayRole), display);
    QCOMPARE(model->data(index, Model::ChildrenListingRole), QVariant(false));
    QCOMPARE(model->data(index, Model::CanEnterRole).toBool(), canEnter);
    if (kind == QLatin1String("file"))
        QCOMPARE(model->data(index.sibling(index.row(), 0), Model::SortRole),
                 QVariant(QStringLiteral("f.txt")));
    // The cell shows the text "5" but sorts by a 64-bit number. By number 100 comes after 5; as
    // texts, "100" would come before "5".
    if (kind == QLatin1String("file") && sizeColumn)
        QCOMPARE(model->data(index, Model::SortRole), QVariant(qint64(5)));
}

// Showing bad.txt in the table gets its row taken away and its path recorded among the bad paths.
// The row must not go while its cell is being read: wait() counts signals sent during the wait, so
// a removal from within data() would make it time out.
void TestModel::badEntry()
{
    const QString folder =
        makeFolder(QStringLiteral("bad"), {QStringLiteral("bad.txt"), QStringLiteral("ok.txt")});
    auto model = listed(folder, Model::TableViewMode);
    QVERIFY(model);
    QCOMPARE(names(*model), (QStringList{"bad.txt", "ok.txt"}));
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    // A display request at any column looks at the "Size" column's mark.
    model->index(1, 3).data();
    // Row 0 is bad.txt. The request before this one was for ok.txt, whose row has to stay.
    model->index(0, 3).data();
    QVERIFY(removed.wait());
    QCOMPARE(names(*model), QStringList{"ok.txt"});
    QVERIFY(VFS::settings()->badPaths().contains(folder + QStringLiteral("/bad.txt")));
}

void TestModel::largeListing()
{
    Model model(Model::IconViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy listed(&model, &Model::dirListed);
    QList<bool> rootListing;
    connect(&model, &QAbstractItemModel::dataChanged, this,
            [&](const QModelIndex& a, const QModelIndex& b, const QVector<int>& roles) {
                // The root has no valid index, so the model reports its listing state as a change
                // between two invalid indexes with role 258 alone. Reading the role inside the
                // handler records the state at that moment: true when the listing begins, false
                // when it has ended.
                if (!a.isValid() && !b.isValid() && roles == QVector<int>{258})
                    rootListing << model.data(QModelIndex(), 258).toBool();
            });
    model.rebuild(entryOf(m_big));
    // rebuild() starts the listing and returns before it is in. Until then the root says that it
    // can fetch more, which sets a folder still being read apart from an empty one.
    QVERIFY(model.canFetchMore(QModelIndex()));
    QVERIFY(listed.wait(listingWait));
    // The 10,000 rows have to be announced as one range, 0 to 9999, and not entry by entry.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 9999);
    QCOMPARE(rootListing, (QList<bool>{true, false}));
    QCOMPARE(listed.count(), 1);
    QCOMPARE(listed.at(0).at(0).value<Entry>(), entryOf(m_big));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("f00000"));
    QCOMPARE(model.index(9999, 0).data().toString(), QStringLiteral("f09999"));
    QVERIFY(!model.canFetchMore(QModelIndex()));
}

// A large listing goes in when its thread has sorted it; what happens to
// the model or the folder meanwhile is applied then, each entry shown once.
// Its items are made a slice at a time here: "later" is the last entry
// listed, whose item is made in the last slice. Streamed, the listing comes
// in parts while it is read, and what happens meanwhile happens before its
// last part and its end.
void TestModel::deferredListing_data()
{
    QTest::addColumn<bool>("streamed");
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("first");
    // A name that must not be among the rows at the end. "later" is no file name:
    // deferredListing() replaces it by the name of the last entry listed.
    QTest::addColumn<QString>("absent");
    // Row announcements at the end: one per run of new rows among old ones.
    QTest::addColumn<int>("inserts");
    for (const bool streamed : {false, true}) {
        // Opens a row with its first cell filled and hands it back, so that each line below goes
        // on with the other cells. The streamed rows get a longer tag, as two rows of the same
        // name could not be told apart.
        const auto row = [streamed](const char* name) -> QTestData& {
            const QByteArray tag = streamed ? QByteArray(name) + ", streamed" : QByteArray(name);
            return QTest::newRow(tag.constData()) << streamed;
        };
        row("nothing") << "" << 10000 << "f00000" << "" << 1;
        // f00005 is shown at once as the sole row. The listing then adds f00000 to f00004 before
        // it and f00006 to f09999 after it: two runs, so two announcements, and 10,000 rows in the
        // end.
        row("listed entry created") << "created" << 10000 << "f00000" << "" << 2;
        // g-new sorts after the f names, so the rows of the listing stay one run next to it, and
        // the total is 10,001.
        row("new entry created") << "new" << 10001 << "f00000" << "" << 1;
        row("listed entry deleted") << "deleted" << 9999 << "f00000" << "f00007" << 1;
        row("later entry deleted") << "later deleted" << 9999 << "f00000" << "later" << 1;
        row("later entry created") << "later created" << 10000 << "f00000" << "" << 2;
        row("later entry held elsewhere") << "later held" << 10000 << "f00000" << "" << 1;
        row("listed entry changed") << "changed" << 10000 << "f00000" << "" << 1;
        row("listed again") << "relisted" << 10000 << "f00000" << "" << 1;
        row("listed entry's name read elsewhere") << "named" << 10000 << "f00000" << "" << 1;
        row("sorted descending") << "descending" << 10000 << "f09999" << "" << 1;
        row("rebuilt") << "rebuilt" << 10000 << "f00000" << "" << 1;
        // The test returns as soon as the model is gone, so the numbers in this row are not
        // compared.
        row("destroyed") << "destroyed" << -1 << "" << "" << 0;
    }
}

void TestModel::deferredListing()
{
    QFETCH(bool, streamed);
    QFETCH(QString, meanwhile);
    QFETCH(int, rows);
    QFETCH(QString, first);
    QFETCH(QString, absent);
    QFETCH(int, inserts);

    // The three limits are static and so apply to each model of the process. Their old values are
    // kept here and put back by the guard below, even when a failed check returns early.
    const int minimum = ModelPrivate::deferredListingMinimum;
    const int milliseconds = ModelPrivate::listingSliceMilliseconds;
    const int step = ModelPrivate::listingSliceStep;
    // With the minimum at 5,000 the 10,000 entries count as a large listing. Zero milliseconds and
    // steps of 1,000 cut the work on its items into slices, so some entries have no item yet when
    // the changes further down arrive.
    ModelPrivate::deferredListingMinimum = 5000;
    ModelPrivate::listingSliceMilliseconds = 0;
    ModelPrivate::listingSliceStep = 1000;
    const auto restore = qScopeGuard([&] {
        ModelPrivate::deferredListingMinimum = minimum;
        ModelPrivate::listingSliceMilliseconds = milliseconds;
        ModelPrivate::listingSliceStep = step;
    });
    auto model = std::make_unique<Model>(Model::ListViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(model.get());
    QSignalSpy listed(model.get(), &Model::dirListed);
    ModelPrivate* d = ModelPrivate::get(model.get());
    const Entry e = entryOf(m_big);
    model->rebuild(e);
    // The listing handled here, before the watcher's: the handlers below
    // run before the thread's parts and end are delivered, which then come
    // too late to be taken.
    const EntryList entries = VFS::ptr()->childs(e, VFS::EntryChildFilters());
    QCOMPARE(entries.size(), 10000);
    if (streamed) {
        // The number passed is the position of the part's first entry in the whole list. Entries 0
        // to 3,999 are taken. A part that begins at 5,000 would leave a gap and is dropped; the
        // one that begins at 4,000 joins on and carries the stream to entry 6,999.
        d->onDirListingPart(e, VFS::EntryChildFilters(), 0, entries.mid(0, 4000));
        QVERIFY(d->deferred);
        // Not the next part: dropped.
        d->onDirListingPart(e, VFS::EntryChildFilters(), 5000, entries.mid(5000, 1000));
        d->onDirListingPart(e, VFS::EntryChildFilters(), 4000, entries.mid(4000, 3000));
    } else {
        d->onDirListed(e, VFS::EntryChildFilters(), entries);
    }
    QVERIFY(d->deferred);
    // Until the sorted listing goes in, the model shows no rows and says that more is to come.
    QCOMPARE(model->rowCount(), 0);
    QVERIFY(model->canFetchMore(QModelIndex()));
    const Entry later = entries.constLast();
    if (absent == QLatin1String("later"))
        absent = QFileInfo(later.path()).fileName();
    PropertyDataHolder* held = nullptr;
    // Declared after the model, so it runs before the model's destructor, while the enumerator is
    // still there to take the holder back. In the "destroyed" row the model goes first, but held
    // is null there and the guard leaves d alone.
    const auto release = qScopeGuard([&] {
        if (held)
            d->enumerator->releasePropertyDataHolder(held);
    });

    const auto byName = [&](const QString& name) {
        return entryOf(m_big + QLatin1Char('/') + name);
    };
    if (meanwhile == QLatin1String("created")) {
        d->onEntryCreated(byName(QStringLiteral("f00005")));
        // The reported entry does not wait for the listing. The listing holds it as well and must
        // not show it a second time, which the search for duplicates near the end would find.
        QCOMPARE(model->rowCount(), 1);
    } else if (meanwhile == QLatin1String("new")) {
        const QString path = m_big + QStringLiteral("/g-new");
        // The entry is made from a path and a type, and no such file is written, so m_big stays as
        // the other tests expect it.
        d->onEntryCreated(EntryFactory::make(path, path, Entry::FileType));
    } else if (meanwhile == QLatin1String("deleted")) {
        d->onEntryDeleted(byName(QStringLiteral("f00007")));
    } else if (meanwhile == QLatin1String("later deleted")) {
        d->onEntryDeleted(later);
    } else if (meanwhile == QLatin1String("later created")) {
        d->onEntryCreated(later);
        QCOMPARE(model->rowCount(), 1);
    } else if (meanwhile == QLatin1String("later held")) {
        // Another item's holder: the listing's slices that hold it and
        // after are prepared here, once the pool has ended the others.
        QVERIFY(d->enumerator);
        held = d->enumerator->allocPropertyDataHolder(later);
    } else if (meanwhile == QLatin1String("changed")) {
        d->onEntryChanged(byName(QStringLiteral("f00003")));
    } else if (meanwhile == QLatin1String("named")) {
        // The first entry listed has its item in the first slice, whose
        // holders are being written on the pool: the reader waits for that.
        QVERIFY(d->enumerator);
        const Entry listed = entries.constFirst();
        QCOMPARE(d->enumerator->displayedName(listed), QFileInfo(listed.path()).fileName());
        // It was handed out once the preparation had ended.
        QVERIFY(PropertyEnumeratorPrivate::get(d->enumerator)->asideWork.isEmpty());
        QVERIFY(d->deferred);
    } else if (meanwhile == QLatin1String("relisted")) {
        // The same complete list arrives a second time while the first is still being prepared. It
        // must bring neither more rows nor a second dirListed().
        d->onDirListed(e, VFS::EntryChildFilters(), entries);
    } else if (meanwhile == QLatin1String("descending")) {
        // The listing was handed in under ascending order. The order in force when the rows go in
        // has to win, hence f09999 as the first row.
        model->rebuildWithPropertySortIndex(0, Model::SortDescending);
    } else if (meanwhile == QLatin1String("rebuilt")) {
        // The rebuild drops the prepared listing. With deferred unset no stream end is handed in
        // below, and the rows come from the listing that this rebuild has started.
        model->rebuild(e);
        QVERIFY(!d->deferred);
        QCOMPARE(model->rowCount(), 0);
    } else if (meanwhile == QLatin1String("destroyed")) {
        // Destroys the model while its listing is still being prepared. The return has to follow,
        // because d belongs to the model that has just gone and the checks below would use it.
        model.reset();
        return;
    }
    // The stream's end gives the whole list, the last 3,000 not in a part.
    if (streamed && d->deferred)
        d->onDirListed(e, VFS::EntryChildFilters(), entries);

    // Created only now, so a row shown in the meantime is not counted: in the "created" row f00005
    // is already there, and the two announcements expected are those of the listing.
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QVERIFY(listed.wait(listingWait));
    QVERIFY(!d->deferred);
    QCOMPARE(listed.count(), 1);
    QCOMPARE(inserted.count(), inserts);
    QCOMPARE(model->rowCount(), rows);
    QCOMPARE(model->index(0, 0).data().toString(), first);
    const QStringList shown = names(*model);
    // The display names differ from file to file here, so a set as large as the list proves that
    // no entry got two rows.
    QCOMPARE(shown.size(), QSet<QString>(shown.begin(), shown.end()).size());
    if (!absent.isEmpty())
        QVERIFY(!shown.contains(absent));
    QVERIFY(!model->canFetchMore(QModelIndex()));

    // The path index finds the listed rows: a deletion reported afterwards
    // takes its row, a file's among folders or a folder's.
    for (const QString& gone : {shown.constLast(), shown.at(shown.size() / 2)}) {
        const int before = model->rowCount();
        d->onEntryDeleted(byName(gone));
        QCOMPARE(model->rowCount(), before - 1);
        QVERIFY(!names(*model).contains(gone));
    }
}

// A large listing's rows keep their kinds beside them for the flags a
// view's layout asks of every row: the flags are those of the items, for
// "..", files, folders, links to folders and archives, and stay so once
// the rows change, which drops the copy.
void TestModel::deferredListingFlags_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("as listed") << "";
    QTest::newRow("entry created") << "created";
    QTest::newRow("entry deleted") << "deleted";
    QTest::newRow("sorted descending") << "descending";
    QTest::newRow("listed again") << "relisted";
}

void TestModel::deferredListingFlags()
{
    QFETCH(QString, change);
    // Large enough for the pool to sort it, from its first part on.
    const int minimum = ModelPrivate::deferredListingMinimum;
    // The folder made below holds 4,212 entries, so a minimum of 4,100 makes the model treat it as
    // a large listing.
    ModelPrivate::deferredListingMinimum = 4100;
    const auto restore = qScopeGuard([&] { ModelPrivate::deferredListingMinimum = minimum; });
    QStringList files;
    QStringList folders;
    for (int i = 0; i < 4200; ++i)
        files << QStringLiteral("file%1.txt").arg(i);
    for (int i = 0; i < 10; ++i)
        folders << QStringLiteral("dir%1").arg(i);
    files << QStringLiteral("pack.zip");
    // The tag of the data row goes into the name, which gives each change a folder of its own. A
    // file created for one row would otherwise alter the counts of the next.
    const QString folder =
        makeFolder(QStringLiteral("listed-kinds-%1").arg(QTest::currentDataTag()), files, folders);
    QFile::link(folder + QStringLiteral("/dir0"), folder + QStringLiteral("/link-to-dir"));

    auto model = listed(folder, Model::TableViewMode, true);
    QVERIFY(model);
    if (change == QLatin1String("relisted")) {
        // The folder left and entered again while its holders are kept,
        // their sets made and refined as its rows were shown: the pool
        // prepares them again and sorts it.
        QCOMPARE(names(*model).size(), 4213);
        model.reset();
        model = listed(folder, Model::TableViewMode, true);
        QVERIFY(model);
    }
    // The 4,200 numbered files, pack.zip, ten folders, the link to one of them and ".." make 4,213
    // rows.
    QCOMPARE(model->rowCount(), 4213);
    // Only the pool's sort leaves the kinds beside the rows.
    const ModelItem* root = ModelPrivate::get(model.get())->root;
    quint8 kind = 0;
    // Success means that the kinds are there beside the rows. The same call has to fail further
    // down once a row was added or deleted or the order has changed, since the copy would then no
    // longer match the rows.
    QVERIFY(root->childKind(0, itemAt(*model, 0), &kind));

    ModelPrivate* d = ModelPrivate::get(model.get());
    if (change == QLatin1String("created")) {
        QVERIFY(writeFile(folder + QStringLiteral("/new.txt")));
        // The handler is called directly, so the row count can be checked in the next line without
        // waiting for the watcher.
        d->onEntryCreated(entryOf(folder + QStringLiteral("/new.txt")));
        QCOMPARE(model->rowCount(), 4214);
    } else if (change == QLatin1String("deleted")) {
        d->onEntryDeleted(entryOf(folder + QStringLiteral("/dir3")));
        QCOMPARE(model->rowCount(), 4212);
    } else if (change == QLatin1String("descending")) {
        model->rebuildWithPropertySortIndex(0, Model::SortDescending);
        // Descending order turns the names round among the folders. Row 0 remains "..", and
        // link-to-dir, which sorts as a folder, comes before the dir names.
        QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("link-to-dir"));
    }
    if (!change.isEmpty() && change != QLatin1String("relisted"))
        QVERIFY(!ModelPrivate::get(model.get())->root->childKind(0, itemAt(*model, 0), &kind));

    int dropTargets = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const ModelItem* item = itemAt(*model, row);
        const Entry& e = item->entry();
        // The expected flags are worked out from the entry of each row, so they do not depend on
        // the copy of the kinds that the model may answer from.
        Qt::ItemFlags expected = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
        if (!item->isDotDotDir())
            expected |= Qt::ItemIsSelectable;
        // Column 0 adds dragging for each row and dropping for folders and archives. Column 1 must
        // have neither, although it belongs to the same item.
        for (int column = 0; column < 2; ++column) {
            Qt::ItemFlags want = expected;
            if (column == 0) {
                want |= Qt::ItemIsDragEnabled;
                if (e.isDir() || e.isArchiveMountPoint())
                    want |= Qt::ItemIsDropEnabled;
            }
            QCOMPARE(model->flags(model->index(row, column)), want);
        }
        // The count shows that the loop really met the kinds that accept drops. Ten folders, the
        // link, the archive and ".." give 13; without dir3 it is 12, and new.txt adds none.
        dropTargets += e.isDir() || e.isArchiveMountPoint();
    }
    // The folders, the link to one, the archive and "..".
    QCOMPARE(dropTargets, change == QLatin1String("deleted") ? 12 : 13);
}

// A large listing sorted by name has its base sets prepared on the pool's
// threads: every row shows what a set prepared on this thread shows, for
// files, links, desktop files and folders in and below the home folder.
void TestModel::largeListingShowsAsSmall_data()
{
    QTest::addColumn<bool>("inHome");
    QTest::addColumn<bool>("metaInfo");
    QTest::newRow("home folder, meta information") << true << true;
    QTest::newRow("home folder, no meta information") << true << false;
    QTest::newRow("other folder, meta information") << false << true;
}

void TestModel::largeListingShowsAsSmall()
{
    QFETCH(bool, inHome);
    QFETCH(bool, metaInfo);
    const MetaInfoOptions options(metaInfo);
    const QString folder = inHome ? QDir::homePath() : m_dir.filePath(QStringLiteral("shown"));
    // Made once and kept: changes reported while a model shows the folder
    // would only slow the checks down.
    if (!QFileInfo::exists(folder + QStringLiteral("/Tunes"))) {
        // Tunes also serves as the mark that the folder is filled, so the second home row finds
        // the files of the first and does not write them again.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Tunes")));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/plain")));
        QVERIFY(writeFile(folder + QStringLiteral("/Tunes/.directory"),
                          "[Desktop Entry]\nName=My tunes\nComment=Music\nIcon=folder-music\n"));
        QVERIFY(writeFile(folder + QStringLiteral("/editor.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Editor\nComment=Edit text\n"
                          "Icon=accessories-text-editor\nExec=true\n"));
        QVERIFY(QFile::link(folder + QStringLiteral("/editor.desktop"),
                            folder + QStringLiteral("/link")));
        QVERIFY(QFile::link(folder + QStringLiteral("/nothing"),
                            folder + QStringLiteral("/dangling")));
        for (int i = 0; i < 5000; ++i)
            QVERIFY(writeFile(QStringLiteral("%1/f%2.txt").arg(folder).arg(i)));
    }

    // Holders kept from the other rows would keep sets made under other
    // options: the first listing of a folder makes its sets anew.
    Props::ptr()->propertyEnumerator()->releaseDataHolders(0);
    const auto model = listed(folder, Model::TableViewMode);
    QVERIFY(model);
    // The 5,000 text files with Tunes, plain, editor.desktop, link and dangling make 5,005. The
    // home folder may hold other entries too, hence no exact number.
    QVERIFY(model->rowCount() >= 5005);
    int checked = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const Entry entry = model->entryByIndex(model->index(row, 0));
        // A set prepared from the entry alone, in this thread, is the measure. For each row the
        // name, the tool tip, the text of column 1 and the name of the icon in the model have to
        // equal what it gives.
        EntryBasePropertySet set;
        set.prepareData(entry);
        const QStringList expected{set.propertyData(entry, 0, Qt::DisplayRole).toString(),
                                   set.propertyData(entry, 0, Qt::ToolTipRole).toString(),
                                   set.propertyData(entry, 1, Qt::DisplayRole).toString(),
                                   set.propertyData(entry, 0, Qt::DecorationRole)
                                       .value<QIcon>()
                                       .name()};
        // The icon is compared by its name, since QIcon objects offer no comparison of their own.
        const QStringList shown{
            model->index(row, 0).data(Qt::DisplayRole).toString(),
            model->index(row, 0).data(Qt::ToolTipRole).toString(),
            model->index(row, 1).data(Qt::DisplayRole).toString(),
            itemAt(*model, row)->data(Qt::DecorationRole, 0).value<QIcon>().name()};
        QCOMPARE(shown, expected);
        // Counts the rows whose file name does not begin with "f", which is true of the five
        // special entries. The check for at least five after the loop makes sure that it met them
        // and did not compare text files alone.
        checked += !entry.fileName().startsWith(QLatin1Char('f'));
    }
    QVERIFY(checked >= 5);
    // The name in the .directory file counts below the home folder. In the other folder "My tunes"
    // must not appear, although the option is on there as well.
    if (metaInfo)
        QVERIFY(names(*model).contains(QStringLiteral("My tunes")) == inHome);
    QVERIFY(names(*model).contains(QStringLiteral("Editor")));
}

// A folder listed again after the meta information option changed shows
// the names and icons of the new option, not those its idle holders were
// prepared with.
void TestModel::optionsChangedWhileIdle()
{
    const MetaInfoOptions options(true);
    const QString home = QDir::homePath();
    QVERIFY(QDir().mkpath(home + QStringLiteral("/Songs")));
    QVERIFY(writeFile(home + QStringLiteral("/Songs/.directory"),
                      "[Desktop Entry]\nName=My songs\nIcon=folder-music\n"));
    // The third round goes back to the first setting. A listing is thus tried after holders were
    // prepared with the option on and after they were prepared with it off.
    for (const bool metaInfo : {true, false, true}) {
        options.set(metaInfo);
        // The model lives for one round, so it is gone and the folder's holders are idle when the
        // next round switches the option.
        const auto model = listed(home);
        QVERIFY(model);
        const QStringList shown = names(*model);
        QCOMPARE(shown.contains(QStringLiteral("Songs")), !metaInfo);
        QCOMPARE(shown.contains(QStringLiteral("My songs")), metaInfo);
    }
}

// Large listings are sorted in parts on several threads: the order must be
// the one the collator gives, folders first, ".." before all, in both
// directions, at the listing and at a re-sort. "alike" holds names that
// begin alike for longer than a comparison's first look, names that begin
// others, and characters beyond the first 65,536.
void TestModel::largeOrder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("locale");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<int>("order");
    QTest::newRow("code points") << "mixed" << false << false << int(Model::SortAscending);
    QTest::newRow("code points, descending") << "mixed" << false << false << int(Model::SortDescending);
    QTest::newRow("locale") << "mixed" << true << false << int(Model::SortAscending);
    QTest::newRow("locale, numeric, descending") << "mixed" << true << true << int(Model::SortDescending);
    QTest::newRow("alike, code points") << "alike" << false << false << int(Model::SortAscending);
    QTest::newRow("alike, code points, descending")
        << "alike" << false << false << int(Model::SortDescending);
    QTest::newRow("alike, locale") << "alike" << true << false << int(Model::SortAscending);
}

// Works out the expected order without the model: the names, made here or read back from the disk,
// are sorted by QCollator with the settings of the data row, folders and files apart, and ".." is
// put in front. The model has to show that list when the folder is listed and again after two
// re-sorts.
void TestModel::largeOrder()
{
    QFETCH(QString, folder);
    QFETCH(bool, locale);
    QFETCH(bool, numeric);
    QFETCH(int, order);
    const QString path = m_dir.filePath(folder);
    QStringList files;
    QStringList folders;
    // Several data rows use the same folder. The first one writes it, and the later ones read its
    // names back, so the expected list matches what is on the disk.
    if (QFileInfo::exists(path)) {
        const QDir dir(path);
        folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        files = dir.entryList(QDir::Files);
    } else if (folder == QLatin1String("mixed")) {
        // Upper and lower case, an accented letter and an underscore tell the two ways of sorting
        // apart: by code point "B" comes before "a", in a dictionary order after it.
        const QString letters = QStringLiteral("aBc\u00e9D_");
        for (int i = 0; i < 5000; ++i) {
            // 7919 and 5000 have no common factor, so the remainder takes each value below 5000
            // once, out of order. For i = 1 it is 2919 with the letter B, the file B2919.txt. For
            // i = 5 it is 4595 with the underscore, the folder dir-_4595.
            const QString name = letters.at(i % letters.size()) + QString::number(i * 7919 % 5000);
            if (i % 5 == 0)
                folders << QStringLiteral("dir-") + name;
            else
                files << name + QStringLiteral(".txt");
        }
        makeFolder(folder, files, folders);
    } else {
        // A character beyond the first 65,536 takes two 16-bit units in a QString, here beginning
        // with 0xD83D. Compared by units it comes before U+FF21, compared by code points after it.
        // Names ending in one or the other therefore show which of the two a comparison goes by.
        const QString beyond = QString::fromUcs4(U"\U0001F600");
        for (int i = 0; i < 5000; ++i) {
            // Widths of four and five are mixed, so the digits do not line up from name to name: i
            // = 3 gives 3757, padded to 03757, while i = 4 gives 1676 as it is.
            const QString number = QString::number(i * 7919 % 5000).rightJustified(i % 3 ? 4 : 5, '0');
            QString name = QStringLiteral("IMG_2024_0612_") + number;
            if (i % 7 == 0)
                name += beyond;
            else if (i % 7 == 1)
                name += QStringLiteral("\uff21");
            if (i % 10 == 0)
                folders << name;
            else
                files << name + (i % 4 ? QStringLiteral(".JPG") : QString());
        }
        files << QStringLiteral("IMG_2024_0612_") << QStringLiteral("IMG_2024_0612_0");
        folders << QStringLiteral("IMG_2024_0612_0") + beyond + QStringLiteral("0");
        makeFolder(folder, files, folders);
    }
    // Equal names would be one file on the disk and so one row, which the expected list has to
    // follow.
    files.removeDuplicates();
    folders.removeDuplicates();
    EntryViewParameters::ptr()->setLocaleSortingEnabled(locale);
    EntryViewParameters::ptr()->setNumericSortingEnabled(numeric);
    EntryViewParameters::ptr()->setLatinLettersFirst(true);

    QCollator collator(locale ? QLocale(QStringLiteral("en_US")) : QLocale::c());
    collator.setNumericMode(numeric);
    // Descending order turns the comparison round and not the finished list. Names that the
    // collator finds equal thus keep their order in both directions under stable_sort().
    const auto before = [&](const QString& a, const QString& b) {
        return order == Model::SortAscending ? collator.compare(a, b) < 0
                                             : collator.compare(a, b) > 0;
    };
    std::stable_sort(folders.begin(), folders.end(), before);
    std::stable_sort(files.begin(), files.end(), before);
    const QStringList expected = QStringList{QStringLiteral("..")} + folders + files;

    auto model = std::make_unique<Model>(Model::IconViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(model.get());
    model->setShowDotDot(true);
    // Set while the model has no root yet, so that the listing itself is sorted this way, without
    // a re-sort afterwards.
    model->rebuildWithPropertySortIndex(0, Model::SortOrder(order));
    QSignalSpy listed(model.get(), &Model::dirListed);
    model->rebuild(entryOf(path));
    QVERIFY(listed.wait(listingWait));
    QCOMPARE(names(*model), expected);

    const auto other = order == Model::SortAscending ? Model::SortDescending : Model::SortAscending;
    // A call with the present column and order does nothing. The way back to the wanted order
    // therefore leads through the opposite one, which makes both calls real sorts.
    model->rebuildWithPropertySortIndex(0, other);
    model->rebuildWithPropertySortIndex(0, Model::SortOrder(order));
    QCOMPARE(names(*model), expected);
}

// Equal sort values keep an order that depends on the earlier one: at the
// listing the later entries of the list first, at a re-sort the order
// before it. Thousands of equal MIME types, sorted in parts.
void TestModel::largeEqualValues()
{
    const Entry folder = entryOf(m_big);
    QStringList listing;
    // Read without filters, this is the order in which the entries are listed. The rule for equal
    // values is measured against it.
    for (const Entry& e : VFS::ptr()->childs(folder, VFS::EntryChildFilters()))
        listing << e.fileName();
    QCOMPARE(listing.size(), 10000);
    QStringList reversed(listing.crbegin(), listing.crend());

    auto model = std::make_unique<Model>(Model::TableViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(model.get());
    // Column 1 holds the type. The files are empty and named alike, so the 10,000 rows have a
    // single sort value, as the set of types below confirms, and their order comes from the rule
    // for ties alone.
    model->rebuildWithPropertySortIndex(1, Model::SortAscending);
    QSignalSpy listed(model.get(), &Model::dirListed);
    model->rebuild(folder);
    QVERIFY(listed.wait(listingWait));
    QSet<QString> types;
    for (int row = 0; row < model->rowCount(); ++row)
        types << model->index(row, 1).data(Model::SortRole).toString();
    QCOMPARE(types.size(), 1);
    QCOMPARE(names(*model), reversed);

    // The sort by name sets the earlier order. The sort by type that follows finds nothing but
    // ties and must leave it, so the names end up ascending.
    model->rebuildWithPropertySortIndex(0, Model::SortAscending);
    model->rebuildWithPropertySortIndex(1, Model::SortAscending);
    listing.sort();
    QCOMPARE(names(*model), listing);
}

void TestModel::listingEdges()
{
    // Listings with other filters are ignored; an empty folder ends listed.
    const QString folder = makeFolder(QStringLiteral("edges"), {QStringLiteral("one.txt")});
    Model model(Model::IconViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    QSignalSpy listed(&model, &Model::dirListed);
    const Entry e = entryOf(folder);
    model.rebuild(e);
    EntryList bogus;
    // This entry does not belong to the folder, so a listing taken by mistake would show as a
    // foreign row.
    bogus << entryOf(m_big);
    // The filters differ from those the model asked with. The listing must neither bring a row nor
    // end the wait: the root still has to say that it is being listed.
    Q_EMIT VFS::ptr()->entryWatcher()->dirListed(e, VFS::ContainersOnly, bogus);
    deliver(model);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.data(QModelIndex(), 258), QVariant(true));
    QVERIFY(listed.wait());
    QCOMPARE(names(model), QStringList{"one.txt"});
    // A second listing of a listed folder changes nothing.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Here the filters are the right ones, but the folder is listed already, so the foreign entry
    // has to be ignored all the same.
    Q_EMIT VFS::ptr()->entryWatcher()->dirListed(e, VFS::EntryChildFilters(), bogus);
    deliver(model);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(listed.count(), 1);

    const QString emptyFolder = makeFolder(QStringLiteral("empty"), {});
    // The spy above is also called listed and hides the method, hence the "this->". The method
    // returns null if dirListed() does not come, so the check in the next line also proves that an
    // empty folder reports its end.
    auto empty = this->listed(emptyFolder);
    QVERIFY(empty);
    QCOMPARE(empty->rowCount(), 0);
    QVERIFY(!empty->canFetchMore(QModelIndex()));
    QCOMPARE(empty->data(QModelIndex(), 258), QVariant(false));
}

void TestModel::dotDot()
{
    // Directly below the VFS root no "..", deeper ".." at row 0.
    Model top(Model::IconViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&top);
    top.setShowDotDot(true);
    QSignalSpy listed(&top, &Model::dirListed);
    top.rebuild(VFS::ptr()->computerEntry());
    QVERIFY(listed.wait());
    // Without a row the loop below would pass and have checked nothing.
    QVERIFY(top.rowCount() > 0);
    for (int row = 0; row < top.rowCount(); ++row)
        QVERIFY(!itemAt(top, row)->isDotDotDir());

    const QString folder = makeFolder(QStringLiteral("dotdot"), {QStringLiteral("a.txt")});
    auto model = this->listed(folder, Model::IconViewMode, true);
    QVERIFY(model);
    QCOMPARE(names(*model), (QStringList{"..", "a.txt"}));
    QVERIFY(itemAt(*model, 0)->isDotDotDir());
    // The item shows ".." but its entry is the parent folder, here the temporary folder itself.
    QCOMPARE(itemAt(*model, 0)->entry(), entryOf(m_dir.path()));
    // Descending order keeps it first.
    model->rebuildWithPropertySortIndex(0, Model::SortDescending);
    QCOMPARE(names(*model).first(), QStringLiteral(".."));
}

void TestModel::changes_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    // The order by default: folders before files, each by name. A new b.txt therefore belongs in
    // row 3 and a new b-dir in row 1.
    const QStringList before{"a-dir", "sub", "a.txt", "c.txt"};
    QTest::newRow("file created") << "file created" << QStringList{"a-dir", "sub", "a.txt", "b.txt", "c.txt"};
    QTest::newRow("folder created") << "folder created" << QStringList{"a-dir", "b-dir", "sub", "a.txt", "c.txt"};
    QTest::newRow("folder in unlisted parent") << "folder in unlisted parent" << before;
    QTest::newRow("refused by filter") << "refused by filter" << QStringList{"a-dir", "sub", "a.txt", "c.txt", "d.txt"};
    QTest::newRow("deleted") << "deleted" << QStringList{"a-dir", "sub", "c.txt"};
    QTest::newRow("root deleted") << "root deleted" << before;
    QTest::newRow("changed") << "changed" << before;
    QTest::newRow("reset") << "reset" << before;
}

void TestModel::changes()
{
    QFETCH(QString, change);
    QFETCH(QStringList, expected);

    // The data rows change files on the disk, so the counter gives each of them a folder of its
    // own.
    static int round = 0;
    const QString folder = makeFolder(QStringLiteral("changes%1").arg(++round),
                                      {QStringLiteral("a.txt"), QStringLiteral("c.txt")},
                                      {QStringLiteral("a-dir"), QStringLiteral("sub")});
    auto model = listed(folder);
    QVERIFY(model);
    if (change == QLatin1String("refused by filter")) {
        // New name filters make the model list the folder again, and the change below may come
        // only after that. The pattern applies to files: a-dir and sub do not match it and still
        // have to be there in the next comparison.
        model->setNameFilters({QStringLiteral("*.txt")});
        QSignalSpy relisted(model.get(), &Model::dirListed);
        QVERIFY(relisted.wait());
    }
    QCOMPARE(names(*model), (QStringList{"a-dir", "sub", "a.txt", "c.txt"}));
    // The spies are created once the listing has settled, so their counts belong to the change
    // alone.
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
    QSignalSpy listedAgain(model.get(), &Model::dirListed);
    EntryWatcher* watcher = VFS::ptr()->entryWatcher();
    const QString dir = folder + QLatin1Char('/');

    if (change == QLatin1String("file created")) {
        QVERIFY(writeFile(dir + "b.txt"));
        QVERIFY(inserted.wait());
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 3);
    } else if (change == QLatin1String("folder created")) {
        QVERIFY(QDir().mkdir(dir + "b-dir"));
        QVERIFY(inserted.wait());
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
    } else if (change == QLatin1String("folder in unlisted parent")) {
        // No watch sees inside the unlisted folder: the watcher is told.
        ModelItem* sub = itemAt(*model, 1);
        QVERIFY(!sub->hasNodeChilds());
        // The first folder gives sub its mark for having folders below, reported as one change of
        // row 1. The second folder and the file alter nothing about that mark, so the count has to
        // stay at 1. An empty list of roles says that any role may have changed.
        for (const char* name : {"inner", "second"}) {
            QVERIFY(QDir().mkdir(dir + "sub/" + name));
            watcher->notifyEntryCreated(entryOf(dir + "sub/" + name));
        }
        QVERIFY(writeFile(dir + "sub/file"));
        watcher->notifyEntryCreated(entryOf(dir + "sub/file"));
        // The wait ends with the first change. deliver() then runs what is still queued, so that a
        // second change, if there were one, would be counted by the next check.
        QTRY_COMPARE(changed.count(), 1);
        deliver(*model);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), model->index(1, 0));
        QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>());
        QVERIFY(sub->hasNodeChilds());
        // sub has not been listed itself. It learns that there are folders below it but gets no
        // child items from single reports, as an incomplete list could be taken for the whole one.
        QCOMPARE(sub->childCount(), 0);
        QCOMPARE(inserted.count(), 0);
    } else if (change == QLatin1String("refused by filter")) {
        // x.dat is written first, so its report comes ahead of that of d.txt. When d.txt has its
        // row and that is the only one inserted, the filter has refused x.dat.
        QVERIFY(writeFile(dir + "x.dat"));
        QVERIFY(writeFile(dir + "d.txt"));
        QVERIFY(inserted.wait());
        QTRY_VERIFY(!names(*model).contains("x.dat") && inserted.count() == 1);
    } else if (change == QLatin1String("deleted")) {
        QVERIFY(QFile::remove(dir + "a.txt"));
        QVERIFY(removed.wait());
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 2);
    } else if (change == QLatin1String("root deleted")) {
        // The loss of the shown folder itself is not treated as the removal of a row: the root
        // entry and the four rows have to stay.
        watcher->notifyEntryDeleted(entryOf(folder));
        deliver(*model);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(model->actualRootEntry(), entryOf(folder));
    } else if (change == QLatin1String("changed")) {
        // A larger size would sort it last by size; it keeps its row.
        model->rebuildWithPropertySortIndex(2, Model::SortAscending);
        QCOMPARE(names(*model), (QStringList{"a-dir", "sub", "a.txt", "c.txt"}));
        // The re-sort just made has signalled a layout change of its own. It is cleared so that
        // the wait below ends with the one caused by the file.
        layout.clear();
        QVERIFY(writeFile(dir + "a.txt", QByteArray(100, 'y')));
        QVERIFY(layout.wait());
        QCOMPARE(inserted.count() + removed.count(), 0);
    } else if (change == QLatin1String("reset")) {
        Q_EMIT watcher->entryReset(entryOf(folder));
        // The folder is listed anew. The four rows go in one removal and come back in one
        // insertion, which is why both counts are 1 though the names end up the same.
        QVERIFY(listedAgain.wait());
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);
    }
    // Joined into one text, both orders are printed in full when the check fails.
    QCOMPARE(names(*model).join(QLatin1Char(',')), expected.join(QLatin1Char(',')));
}

void TestModel::kindOrder_data()
{
    QTest::addColumn<bool>("foldersFirst");
    QTest::addColumn<bool>("archivesFirst");
    // A number that kindOrder() casts to Model::SortOrder: 1 is ascending and 2 descending.
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    // Broken links come before folders and files; descending reverses
    // only the names inside each group.
    QTest::newRow("defaults") << true << false << 1
                              << QStringList{"broken", "a-dir", "c-dir", "b.txt", "d.zip", "e.txt"};
    QTest::newRow("defaults descending")
        << true << false << 2 << QStringList{"broken", "c-dir", "a-dir", "e.txt", "d.zip", "b.txt"};
    // Archives rank above broken links by their code: with folders first
    // too the kinds have no consistent order (intransitiveKinds).
    QTest::newRow("archives only first")
        << false << true << 1 << QStringList{"d.zip", "broken", "a-dir", "b.txt", "c-dir", "e.txt"};
    // Folders have no group of their own here, so a-dir, b.txt, c-dir and e.txt mix by name.
    // Descending order turns these four round and leaves d.zip and the broken link in front.
    QTest::newRow("archives only first descending")
        << false << true << 2 << QStringList{"d.zip", "broken", "e.txt", "c-dir", "b.txt", "a-dir"};
    QTest::newRow("no groups") << false << false << 1
                               << QStringList{"broken", "a-dir", "b.txt", "c-dir", "d.zip", "e.txt"};
    QTest::newRow("no groups descending")
        << false << false << 2 << QStringList{"broken", "e.txt", "d.zip", "c-dir", "b.txt", "a-dir"};
}

void TestModel::kindOrder()
{
    QFETCH(bool, foldersFirst);
    QFETCH(bool, archivesFirst);
    QFETCH(int, order);
    QFETCH(QStringList, expected);

    const QString folder = makeFolder(
        QStringLiteral("kinds"), {"b.txt", "e.txt", "d.zip"}, {"a-dir", "c-dir"});
    EntryViewParameters::ptr()->setSortFoldersBeforeFiles(foldersFirst);
    EntryViewParameters::ptr()->setSortArchivesBeforeFiles(archivesFirst);
    Model model(Model::IconViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    model.rebuildWithPropertySortIndex(0, Model::SortOrder(order));
    QSignalSpy listed(&model, &Model::dirListed);
    model.rebuild(entryOf(folder));
    QVERIFY(listed.wait());
    // Listings report links to nothing as file links; a broken link is
    // what the VFS names so elsewhere.
    ModelPrivate* d = ModelPrivate::get(&model);
    const QString broken = folder + QStringLiteral("/broken");
    // Added singly to rows already in order, the link tries the search for the place of a new row.
    // The re-sorts below try the full sort, and both ways must lead to the same list.
    QVERIFY(d->insertItem(EntryFactory::make(broken, broken, Entry::BrokenSymlinkType), d->root));
    QCOMPARE(names(model).join(QLatin1Char(',')), expected.join(QLatin1Char(',')));
    // A re-sort of the other order and back gives the same.
    model.rebuildWithPropertySortIndex(0, Model::SortOrder(3 - order));
    // The call before it uses 3 - order, which swaps 1 and 2. Without that detour this call would
    // find its column and order already set and do nothing.
    model.rebuildWithPropertySortIndex(0, Model::SortOrder(order));
    QCOMPARE(names(model).join(QLatin1Char(',')), expected.join(QLatin1Char(',')));
}

void TestModel::placesFirst()
{
    // A place among folder items comes first whatever the column and order.
    const QString folder = makeFolder(QStringLiteral("places"), {"a.txt"}, {"a-dir"});
    auto model = listed(folder);
    QVERIFY(model);
    ModelPrivate* d = ModelPrivate::get(model.get());
    QVERIFY(d->insertItem(VFS::ptr()->homeEntry(), d->root));
    for (int column : {0, 2}) {
        // Begins with 2 because a new model sorts by column 0 in ascending order. Each of the four
        // steps is then a change and none is passed over as a repeat.
        for (int order : {2, 1}) {
            model->rebuildWithPropertySortIndex(column, Model::SortOrder(order));
            QCOMPARE(itemAt(*model, 0)->entry().path(), VFS::ptr()->homeEntry().path());
        }
    }
    // Under a place other than Favorites, places keep the tree's order.
    Model computer(Model::IconViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&computer);
    QSignalSpy listed(&computer, &Model::dirListed);
    computer.rebuild(VFS::ptr()->computerEntry());
    QVERIFY(listed.wait());
    QStringList tree;
    // The places depend on the system, so their order is asked of the place tree instead of being
    // written down here.
    for (const Entry& e : VFS::ptr()->placeBase()->childEntries(VFS::ptr()->computerEntry()))
        tree << e.path();
    // An order of one or two places would prove little.
    QVERIFY(tree.size() > 2);
    for (int order : {2, 1}) {
        computer.rebuildWithPropertySortIndex(0, Model::SortOrder(order));
        QStringList shown;
        for (int row = 0; row < computer.rowCount(); ++row)
            shown << itemAt(computer, row)->entry().path();
        QCOMPARE(shown, tree);
    }
}

void TestModel::favoritesOrder_data()
{
    QTest::addColumn<bool>("placesSorting");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("by value") << true << 1 << QStringList{"Alpha", "Mid", "Zeta"};
    QTest::newRow("by value descending") << true << 2 << QStringList{"Zeta", "Mid", "Alpha"};
    QTest::newRow("tree order") << false << 1 << QStringList{"Mid", "Zeta", "Alpha"};
    QTest::newRow("tree order descending") << false << 2 << QStringList{"Mid", "Zeta", "Alpha"};
}

void TestModel::favoritesOrder()
{
    QFETCH(bool, placesSorting);
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    Model model(Model::IconViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    // With places sorting on, the favourites go by name in the given direction. With it off, the
    // tree order Mid, Zeta, Alpha has to hold for both directions.
    model.setPlacesSortingEnabled(placesSorting);
    model.rebuildWithPropertySortIndex(0, Model::SortOrder(order));
    QSignalSpy listed(&model, &Model::dirListed);
    model.rebuild(VFS::ptr()->favoritesEntry());
    QVERIFY(listed.wait());
    QCOMPARE(names(model).join(QLatin1Char(',')), expected.join(QLatin1Char(',')));
}

void TestModel::valueOrder_data()
{
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");
    // Numeric sorting compares 2 with 10, so name2 comes before name10. In the row without it the
    // characters "2" and "1" decide, and name10 comes first.
    QTest::newRow("numeric") << true << 0 << QStringList{"name10", "name2", "name1"}
                             << QStringList{"name1", "name2", "name10"};
    QTest::newRow("not numeric") << false << 0 << QStringList{"name10", "name2", "name1"}
                                 << QStringList{"name1", "name10", "name2"};
    // No value is an empty text before any name; an int is its text.
    QTest::newRow("string against none")
        << false << 3 << QStringList{"s-b", "none", "s-a"} << QStringList{"none", "s-a", "s-b"};
    QTest::newRow("string against int")
        << false << 3 << QStringList{"s-b", "i-5", "s-a"} << QStringList{"i-5", "s-a", "s-b"};
}

void TestModel::valueOrder()
{
    QFETCH(bool, numeric);
    QFETCH(int, column);
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    // makeFolder() adds to a folder that exists, so each data row needs a new one to show its own
    // files and no others.
    static int round = 0;
    const QString folder = makeFolder(QStringLiteral("values%1").arg(++round), files);
    // The numeric row switches on locale sorting and Latin letters first along with numeric
    // sorting. The check below makes sure that numeric sorting is really reported as on, or off,
    // under the combination.
    EntryViewParameters::ptr()->setLocaleSortingEnabled(numeric);
    EntryViewParameters::ptr()->setNumericSortingEnabled(numeric);
    EntryViewParameters::ptr()->setLatinLettersFirst(numeric);
    QCOMPARE(EntryViewParameters::ptr()->isNumericSortingEnabled(), numeric);
    Model model(Model::IconViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    model.rebuildWithPropertySortIndex(column, Model::SortAscending);
    QSignalSpy listed(&model, &Model::dirListed);
    model.rebuild(entryOf(folder));
    QVERIFY(listed.wait());
    QCOMPARE(names(model).join(QLatin1Char(',')), expected.join(QLatin1Char(',')));
}

void TestModel::equalValues()
{
    // Equal sizes keep their order at a re-sort; a new equal item goes
    // before both. Equal invalid values, and int against 64-bit, are equal.
    const QString folder = makeFolder(QStringLiteral("equal"), {"b.txt", "a.txt", "none1",
                                                                "none2", "i-7", "l-7"});
    auto model = listed(folder);
    QVERIFY(model);
    QCOMPARE(names(*model), (QStringList{"a.txt", "b.txt", "i-7", "l-7", "none1", "none2"}));
    model->rebuildWithPropertySortIndex(2, Model::SortAscending);
    // makeFolder() gave each file five bytes, so the sort by size is one large tie and no row may
    // move.
    QCOMPARE(names(*model), (QStringList{"a.txt", "b.txt", "i-7", "l-7", "none1", "none2"}));
    model->rebuildWithPropertySortIndex(3, Model::SortDescending);
    QCOMPARE(names(*model), (QStringList{"a.txt", "b.txt", "i-7", "l-7", "none1", "none2"}));
    model->rebuildWithPropertySortIndex(2, Model::SortAscending);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    // Five bytes again, a tie with all the other rows. The new row therefore goes to the front and
    // not to where its name would put it.
    QVERIFY(writeFile(folder + "/c.txt", QByteArray(5, 'z')));
    QVERIFY(inserted.wait());
    QCOMPARE(names(*model), (QStringList{"c.txt", "a.txt", "b.txt", "i-7", "l-7", "none1",
                                         "none2"}));
}

void TestModel::intransitiveKinds()
{
    // Folder before archive, archive before broken link, broken link
    // before folder: whatever the order, every item stays.
    QStringList files;
    QStringList folders;
    for (int i = 0; i < 20; ++i) {
        files << QStringLiteral("arch%1.zip").arg(i);
        folders << QStringLiteral("dir%1").arg(i);
    }
    const QString folder = makeFolder(QStringLiteral("intransitive"), files, folders);
    // The targets do not exist. With 20 archives and 20 folders the links make 60 entries.
    for (int i = 0; i < 20; ++i)
        QFile::link(folder + QStringLiteral("/none%1").arg(i),
                    folder + QStringLiteral("/link%1").arg(i));
    EntryViewParameters::ptr()->setSortFoldersBeforeFiles(true);
    EntryViewParameters::ptr()->setSortArchivesBeforeFiles(true);
    auto model = listed(folder);
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 60);
    model->rebuildWithPropertySortIndex(0, Model::SortDescending);
    // A circular order has no right sequence to compare with. A sort that relies on a consistent
    // comparison could lose or double rows, so the test sorts the names again, drops duplicates
    // and expects 60 to remain.
    QStringList all = names(*model);
    QCOMPARE(all.size(), 60);
    all.sort();
    all.removeDuplicates();
    QCOMPARE(all.size(), 60);
}

void TestModel::missingChild()
{
    const QString folder = makeFolder(QStringLiteral("missing"), {"a.txt", "b.txt"});
    auto model = listed(folder);
    QVERIFY(model);
    ModelItem* root = ModelPrivate::get(model.get())->root;
    const Entry missing = entryOf(m_big);
    // The lookup is tried with the rows sorted by name and then by size, since finding an entry
    // must depend on neither order. m_big exists as a folder but is no child of this one, so it
    // has to give a null item and an invalid index.
    for (int column : {0, 2}) {
        model->rebuildWithPropertySortIndex(column, Model::SortAscending);
        QVERIFY(!root->child(missing));
        QVERIFY(!root->hasChildItem(missing));
        QCOMPARE(root->child(entryOf(folder + "/b.txt")), itemAt(*model, 1));
        QVERIFY(!model->indexOfEntry(missing).isValid());
    }
}

void TestModel::sortIndexChanges()
{
    // Without a root: stored and signalled, nothing else.
    Model model(Model::IconViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    QSignalSpy sorting(&model, &Model::sortingChanged);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    // There are no rows to arrange yet, so the setting has to be stored and signalled without a
    // layout change.
    model.rebuildWithPropertySortIndex(2, Model::SortDescending);
    QCOMPARE(sorting.count(), 1);
    QCOMPARE(sorting.at(0).at(0).toInt(), 2);
    QCOMPARE(sorting.at(0).at(1).value<Model::SortOrder>(), Model::SortDescending);
    QCOMPARE(layout.count(), 0);
    // No wait cursor may be left behind by a sort that had nothing to do.
    QVERIFY(!QGuiApplication::overrideCursor());
    // Same column and order, unsortable columns: nothing.
    model.rebuildWithPropertySortIndex(2, Model::SortDescending);
    model.rebuildWithPropertySortIndex(-1, Model::SortAscending);
    // The properties are numbered 0 to 3, so 4 is the first beyond the end, as -1 is the last
    // before the start. Neither may replace the stored column 2.
    model.rebuildWithPropertySortIndex(4, Model::SortAscending);
    // The Qt order is turned into the model's own, which makes this the setting already in force
    // and so a repeat too.
    model.sort(2, Qt::DescendingOrder);
    QCOMPARE(sorting.count(), 1);
    QCOMPARE(model.propertySortIndex(), 2);
    model.sort(0, Qt::AscendingOrder);
    QCOMPARE(model.sortOrder(), Model::SortAscending);
    QCOMPARE(sorting.count(), 2);

    const QString folder = makeFolder(QStringLiteral("sorting"), {"a", "b"});
    QSignalSpy listed(&model, &Model::dirListed);
    model.rebuild(entryOf(folder));
    QVERIFY(listed.wait());
    sorting.clear();
    layout.clear();
    // The call of sort() above has left the model at column 0, ascending. This is a repeat even
    // though a folder was listed since, and neither signal may come.
    model.rebuildWithPropertySortIndex(0, Model::SortAscending);
    QCOMPARE(sorting.count() + layout.count(), 0);
    model.rebuildWithPropertySortIndex(0, Model::SortDescending);
    QCOMPARE(sorting.count(), 1);
    QCOMPARE(layout.count(), 1);
    QCOMPARE(names(model), (QStringList{"b", "a"}));
}

void TestModel::persistentIndexes_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("reset");
    QTest::newRow("9999") << 9999 << false;
    // With 10,000 persistent indexes a re-sort resets the model instead of moving the indexes; one
    // fewer still goes through a layout change. The two data rows hold that boundary from both
    // sides.
    QTest::newRow("10000") << 10000 << true;
}

void TestModel::persistentIndexes()
{
    QFETCH(int, count);
    QFETCH(bool, reset);
    auto model = listed(m_big);
    QVERIFY(model);
    QList<QPersistentModelIndex> kept;
    // The indexes stay alive in the list until the test ends, because the model's choice between
    // the two ways depends on how many exist at the time of the sort.
    for (int row = 0; row < count; ++row)
        kept << QPersistentModelIndex(model->index(row, 0));
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
    model->rebuildWithPropertySortIndex(0, Model::SortDescending);
    QCOMPARE(resets.count(), reset ? 1 : 0);
    QCOMPARE(layout.count(), reset ? 0 : 1);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("f09999"));
    if (!reset) {
        QCOMPARE(kept.first().row(), 9999);
        QCOMPARE(kept.first().data().toString(), QStringLiteral("f00000"));
        // Turning 10,000 rows round sends row r to 9999 - r. The last index kept was row 9998 and
        // so ends in row 1.
        QCOMPARE(kept.last().row(), 9999 - (count - 1));
    } else {
        // A reset makes persistent indexes invalid, so whatever holds them has to find its entries
        // anew.
        QVERIFY(!kept.first().isValid());
    }
}

void TestModel::rebuildCalls_data()
{
    QTest::addColumn<QString>("call");
    for (const char* call : {"rebuild null before root", "rebuild vanished", "dot-dot twice",
                             "mode 0", "mime data", "path two levels", "hidden child"})
        QTest::newRow(call) << call;
}

void TestModel::rebuildCalls()
{
    QFETCH(QString, call);
    Model model(Model::ListViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    if (call == QLatin1String("rebuild null before root")) {
        // A null entry and a refresh without a root must leave the model as it was: no reset, no
        // root entry, and an empty list when the path of an entry is asked.
        model.rebuild(Entry());
        model.refresh();
        QCOMPARE(resets.count(), 0);
        QVERIFY(model.actualRootEntry().isNull());
        QVERIFY(model.pathIndexList(entryOf(m_big)).isEmpty());
        return;
    }
    const QString folder = makeFolder(QStringLiteral("calls"), {"a.txt", "b.txt"}, {"sub/deep"});
    QSignalSpy listed(&model, &Model::dirListed);
    model.rebuild(entryOf(folder));
    QVERIFY(listed.wait());
    // Drops what the first rebuild() has signalled, so that each branch below counts its own
    // resets.
    resets.clear();
    if (call == QLatin1String("rebuild vanished")) {
        const QString gone = makeFolder(QStringLiteral("gone"), {});
        const Entry e = entryOf(gone);
        // The entry is taken while the folder exists, and the folder is gone when the model gets
        // it. The model has to refuse it and go on showing the old folder.
        QVERIFY(QDir(gone).removeRecursively());
        model.rebuild(e);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(model.actualRootEntry(), entryOf(folder));
    } else if (call == QLatin1String("dot-dot twice")) {
        model.setShowDotDot(true);
        // Repeating the value does nothing, so both calls together reset the model once.
        model.setShowDotDot(true);
        QCOMPARE(resets.count(), 1);
        QVERIFY(listed.wait());
        QCOMPARE(names(model).first(), QStringLiteral(".."));
    } else if (call == QLatin1String("mode 0")) {
        // NoViewMode is refused and the old mode stays. The change to the table that follows gives
        // four columns and must do so without a reset.
        model.rebuildWithMode(Model::NoViewMode);
        QCOMPARE(model.mode(), Model::ListViewMode);
        model.rebuildWithMode(Model::TableViewMode);
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(resets.count(), 0);
    } else if (call == QLatin1String("mime data")) {
        model.rebuildWithMode(Model::TableViewMode);
        // The caller owns what mimeData() returns, hence the unique_ptr. The rows are sub, a.txt
        // and b.txt: the three cells of row 1 have to give the address of a.txt once, followed by
        // that of b.txt.
        std::unique_ptr<QMimeData> data(model.mimeData(
            {model.index(1, 0), model.index(1, 2), model.index(1, 3), model.index(2, 0)}));
        QCOMPARE(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(folder + "/a.txt"),
                                            QUrl::fromLocalFile(folder + "/b.txt")}));
        // An entry is taken from its cell in column 0. The cell of row 1 in column 2 is passed
        // over, so b.txt alone comes back.
        QCOMPARE(model.indexesToEntries({model.index(1, 2), model.index(2, 0)}),
                 EntryList() << entryOf(folder + "/b.txt"));
    } else if (call == QLatin1String("path two levels")) {
        // sub has not been listed, so there is no item for deep, and the path holds nothing but
        // the invalid index of the root. For a.txt, which is a row, the same call gives the index
        // of that row.
        const QModelIndexList path = model.pathIndexList(entryOf(folder + "/sub/deep"));
        QCOMPARE(path.size(), 1);
        QVERIFY(!path.first().isValid());
        QCOMPARE(model.pathIndexList(entryOf(folder + "/a.txt")),
                 QModelIndexList{model.index(1, 0)});
    } else if (call == QLatin1String("hidden child")) {
        const QString hidden = makeFolder(QStringLiteral(".hidden/plain"), {"file"});
        // Neither "file" nor its folder "plain" begins with a dot. The entry counts as hidden
        // because of .hidden further up its path.
        QVERIFY(Model::isHiddenChild(entryOf(hidden + "/file")));
        QVERIFY(!Model::isHiddenChild(entryOf(folder + "/a.txt")));
    }
}

void TestModel::insertEntries_data()
{
    // Entries the place holds when listed, new ones added, and how many of
    // the added ones are shown already (and repeated in the batch itself).
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("present");
    QTest::newRow("into an empty place") << 0 << 60 << 0;
    QTest::newRow("few among many") << 3000 << 7 << 0;
    QTest::newRow("many among few") << 25 << 400 << 0;
    QTest::newRow("some shown already") << 200 << 30 << 12;
    // Spread over hundreds of places among the old rows: placed at once.
    QTest::newRow("many runs") << 2000 << 300 << 0;
    // Placed by galloping over the old rows, prepared on the pool's threads.
    QTest::newRow("large batch among many") << 8800 << 1050 << 0;
    QTest::newRow("large batch, some shown already") << 8800 << 1050 << 40;
}

// A batch merged into a listed place: rows, order and the persistent index
// are those a new listing of the place and a view's selection would have.
void TestModel::insertEntries()
{
    QFETCH(int, before);
    QFETCH(int, added);
    QFETCH(int, present);
    const QString kinds = makeFolder(QStringLiteral("insertkinds"), {"Zeta", "alpha", "m5"},
                                     {"Middle", "aa", "f05000"});
    EntryList pool = VFS::ptr()->childs(entryOf(kinds), {});
    const EntryList big = VFS::ptr()->childs(entryOf(m_big), {});
    // Spread over the names, not in listing order.
    for (int i = 0; i < big.size(); ++i)
        pool << big.at((i * 7919) % big.size());
    // The pool begins with the six entries of the small folder. The 10,000 files follow in steps
    // of 7919, which has no common factor with 10,000 and so meets each file once. The largest
    // data rows need 8,800 + 1,050 = 9,850 of these 10,006 entries.
    QVERIFY(pool.size() >= before + added);

    VFSPlaceBase* places = VFS::ptr()->placeBase();
    const Entry place = places->createPlace(QStringLiteral("insert-test"), Entry::GenericPlaceType,
                                            QString());
    places->addEntriesToPlace(pool.mid(0, before), place);
    Model model(Model::ListViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    QSignalSpy listedSpy(&model, &Model::dirListed);
    model.rebuild(place);
    QVERIFY(listedSpy.wait(listingWait));
    QCOMPARE(model.rowCount(), before);
    QPersistentModelIndex kept;
    Entry keptEntry;
    if (before > 0) {
        // One index from the middle of the rows. It has to stay with its entry while new rows push
        // it down; an empty place has no row to keep.
        kept = model.index(before / 2, 0);
        keptEntry = model.entryByIndex(kept);
    }

    const EntryList fresh = pool.mid(before, added - present);
    // In the row "some shown already" this makes 18 new entries, 12 that are shown already and 12
    // of the new ones again, 42 in all. Only the 18 may become rows, so the model ends with 200 +
    // 18 = 218.
    EntryList batch = fresh + pool.mid(0, present) + fresh.mid(0, present);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Where the new rows are placed at once, the rows' new places are told:
    // each row's entry, taken as the layout change begins, is found there.
    EntryList rowsBefore;
    std::vector<int> rowAfter;
    // The handler runs inside the signal, before the rows move, and so records the order that the
    // later comparison starts from.
    connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, this, [&] {
        rowsBefore.clear();
        for (int row = 0; row < model.rowCount(); ++row)
            rowsBefore << model.entryByIndex(model.index(row, 0));
    });
    // The number at position r is the new row of what was in row r before. The loop below checks
    // this by looking for the recorded entry of each old row there.
    connect(&model, &Model::childrenReordered, this,
            [&](const QModelIndex& parent, const std::vector<int>& rows) {
                QVERIFY(!parent.isValid());
                rowAfter = rows;
            });
    model.insertEntries(place, batch);
    if (!rowAfter.empty()) {
        // Both lists are as long as the finished model, so the new rows are in it, though not yet
        // in their places, when the layout change begins. If the model did not report a new
        // arrangement, rowAfter is empty and this block is passed over.
        QCOMPARE(int(rowAfter.size()), model.rowCount());
        QCOMPARE(rowsBefore.size(), model.rowCount());
        for (size_t row = 0; row < rowAfter.size(); ++row)
            QCOMPARE(model.entryByIndex(model.index(rowAfter[row], 0)), rowsBefore.at(int(row)));
    }
    // Hundreds of runs among the old rows are placed at once.
    if (QTest::currentDataTag() == QByteArray("many runs"))
        QVERIFY(!rowAfter.empty());
    // The batch has to come in as inserted rows. A reset would make the kept index invalid and
    // cost a view its selection.
    QCOMPARE(resets.count(), 0);
    QVERIFY(!inserted.isEmpty());
    QCOMPARE(model.rowCount(), before + added - present);
    if (before > 0)
        QCOMPARE(model.entryByIndex(kept), keptEntry);

    // A new listing of the place shows the same rows in the same order.
    places->addEntriesToPlace(fresh, place);
    // insertEntries() fills the model and not the place. The new entries were therefore added to
    // the place as well before this second model lists it.
    Model reference(Model::ListViewMode, ModelFilter::AllEntries);
    QSignalSpy referenceListed(&reference, &Model::dirListed);
    reference.rebuild(place);
    QVERIFY(referenceListed.wait(listingWait));
    QCOMPARE(names(model), names(reference));
    places->destroyPlace(place);
}

void TestModel::insertBatches_data()
{
    // What happens to the rows between the batches; how many results of
    // earlier batches each batch repeats.
    QTest::addColumn<QString>("between");
    QTest::addColumn<int>("repeats");
    QTest::newRow("batches of equal names") << QString() << 0;
    QTest::newRow("results repeated") << QString() << 9;
    QTest::newRow("a row removed") << QStringLiteral("remove") << 3;
    QTest::newRow("resorted") << QStringLiteral("resort") << 3;
    QTest::newRow("names may have changed") << QStringLiteral("names") << 3;
}

// Batch after batch of results sharing names, with folders among them,
// merged into a listed place: every result shows once, in the order a new
// listing of the place has, whatever changed the rows between batches.
void TestModel::insertBatches()
{
    QFETCH(QString, between);
    QFETCH(int, repeats);
    QStringList files;
    for (int i = 0; i < 40; ++i)
        files << QStringLiteral("n%1").arg(i % 13);
    files.removeDuplicates();
    files << QStringLiteral("N5") << QStringLiteral("n10x");
    const QStringList folders{QStringLiteral("n3"), QStringLiteral("d")};
    EntryList pool;
    // Three folders hold the same names under different paths. The merge so meets many ties
    // between entries that are not the same one.
    const EntryList a = VFS::ptr()->childs(entryOf(makeFolder(QStringLiteral("samea"), files, folders)), {});
    const EntryList b = VFS::ptr()->childs(entryOf(makeFolder(QStringLiteral("sameb"), files, folders)), {});
    const EntryList c = VFS::ptr()->childs(entryOf(makeFolder(QStringLiteral("samec"), files, folders)), {});
    // The same names in turn from each folder, in three orders.
    for (int i = 0; i < a.size(); ++i)
        pool << a.at(i) << b.at(b.size() - 1 - i) << c.at((i * 5) % c.size());
    // The second folder was taken backwards and the third in steps of five, which meet each entry
    // once unless their number is a multiple of five. Comparing the number of different paths with
    // the size of the pool makes sure that nothing was taken twice.
    const QStringList paths = pool.paths();
    QCOMPARE(QSet<QString>(paths.cbegin(), paths.cend()).size(), pool.size());

    VFSPlaceBase* places = VFS::ptr()->placeBase();
    const Entry place = places->createPlace(QStringLiteral("insert-batches"), Entry::GenericPlaceType,
                                            QString());
    // Removes the place from the shared tree even when a failed check leaves the test early.
    const auto destroy = qScopeGuard([&] { places->destroyPlace(place); });
    places->addEntriesToPlace(pool.mid(0, 6), place);
    Model model(Model::ListViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    QSignalSpy listedSpy(&model, &Model::dirListed);
    model.rebuild(place);
    QVERIFY(listedSpy.wait(listingWait));
    const QPersistentModelIndex kept = model.index(2, 0);
    const Entry keptEntry = model.entryByIndex(kept);

    int from = 6;
    for (int round = 0; from < pool.size(); ++round) {
        EntryList batch = pool.mid(from, 11);
        from += 11;
        // Repeats the batch's own first entry and then results from just before the batch. The
        // second batch is entries 17 to 27, and with three repeats 14 to 16 come again. In the
        // first batch nine repeats would begin below zero, so they start at 0 and give entries 0
        // to 8, the last three of which are in the batch itself.
        batch << batch.first() << pool.mid(std::max(0, from - 11 - repeats), repeats);
        places->addEntriesToPlace(batch, place);
        model.insertEntries(place, batch);
        // The change comes once, after the second batch, so that batches are merged both before
        // and after it.
        if (round != 1)
            continue;
        if (between == QLatin1String("remove")) {
            // from is 28 here, so this is entry 24, which the batch just merged has shown. The
            // next batch repeats 25 to 27 and does not bring it back, so the final count is one
            // less.
            const Entry gone = pool.at(from - 4);
            QVERIFY(gone != keptEntry);
            QVERIFY(places->removeEntryFromPlace(gone, place));
            QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
            // The entry has left the place, so the reference listing will lack it too. Its file is
            // still on the disk, which is why the deletion is announced by hand.
            Q_EMIT VFS::ptr()->entryWatcher()->entryDeleted(gone);
            QVERIFY(removed.wait(5000));
        } else if (between == QLatin1String("resort")) {
            model.sort(0, Qt::DescendingOrder);
        } else if (between == QLatin1String("names")) {
            // Nothing is renamed, so the later batches still have to be merged into the same order
            // as before.
            EntryBasePropertySet::nameMayChange();
        }
    }
    // Paths are collected and not names, since a name comes from more than one folder and would
    // hide a row shown twice.
    QSet<QString> shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.entryByIndex(model.index(row, 0)).path();
    QCOMPARE(shown.size(), model.rowCount());
    QCOMPARE(model.rowCount(), pool.size() - (between == QLatin1String("remove") ? 1 : 0));
    QCOMPARE(model.entryByIndex(kept), keptEntry);

    Model reference(Model::ListViewMode, ModelFilter::AllEntries);
    QSignalSpy referenceListed(&reference, &Model::dirListed);
    reference.rebuild(place);
    QVERIFY(referenceListed.wait(listingWait));
    // The second model is brought to the order the first one ended in, which is descending in the
    // "resorted" row. Equal names from different folders look the same in the comparison, so their
    // order among themselves is not fixed by it.
    reference.sort(0, model.sortOrder() == Model::SortDescending ? Qt::DescendingOrder
                                                                 : Qt::AscendingOrder);
    QCOMPARE(names(model), names(reference));
}

// The plug-in's size is the one the listing read, until the watcher
// reports a change of the file: then it is read again.
// Entries inserted while the place is being listed, which the listing may
// have missed, are shown once it is in.
void TestModel::insertWhileListed()
{
    const EntryList pool = VFS::ptr()->childs(entryOf(m_big), {});
    VFSPlaceBase* places = VFS::ptr()->placeBase();
    const Entry place = places->createPlace(QStringLiteral("insert-listing"), Entry::GenericPlaceType,
                                            QString());
    places->addEntriesToPlace(pool.mid(0, 100), place);
    Model model(Model::ListViewMode, ModelFilter::AllEntries);
    ModelTesting::attach(&model);
    QSignalSpy listedSpy(&model, &Model::dirListed);
    model.rebuild(place);
    // Not in the place when it was listed: only the insertion brings them.
    model.insertEntries(place, pool.mid(90, 30));
    QVERIFY(listedSpy.wait(listingWait));
    const QStringList shown = names(model);
    // Entries 90 to 119 were inserted, and 90 to 99 are in the place as well. That gives 100 + 20
    // rows, none of them twice.
    QCOMPARE(shown.size(), 120);
    QCOMPARE(QSet<QString>(shown.cbegin(), shown.cend()).size(), 120);
    // Gone with a new listing.
    model.rebuild(place);
    QVERIFY(listedSpy.wait(listingWait));
    // The place itself was not given the 20 further entries, so a new listing ends with its own
    // 100.
    QCOMPARE(model.rowCount(), 100);
    places->destroyPlace(place);
}

void TestModel::listedAttributes()
{
    const QString folder = makeFolder(QStringLiteral("listed"), {QStringLiteral("a.txt")});
    Model model(Model::TableViewMode, ModelFilter::AllEntries);
    QSignalSpy listed(&model, &Model::dirListed);
    model.rebuild(entryOf(folder));
    QVERIFY(listed.wait(listingWait));
    const int size = model.propertyIndex(QStringLiteral("Size"));
    QVERIFY(writeFile(folder + QStringLiteral("/a.txt"), QByteArray(100, 'y')));
    // No events have run since the write, so the model has not been told of the change and must
    // still show the five bytes read with the listing. The wait in the next line runs events until
    // the report has come and the size is read again.
    QCOMPARE(model.index(0, size).data(), QVariant(QStringLiteral("5")));
    QTRY_COMPARE(model.index(0, size).data(), QVariant(QStringLiteral("100")));
}

QTEST_MAIN(TestModel)
#include "tst_model.moc"
