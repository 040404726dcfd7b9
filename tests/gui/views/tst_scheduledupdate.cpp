// Scheduled refinement of the visible items over the folder and tree models
// of real temporary folders (one of 10,000 files): the pass with its budget
// on the test's own clock, which advances 10 ms per refined item, the
// drain one item per event-loop turn, seen by a plug-in that logs the items
// the worker refined, the walk's end, hidden views and
// tree branches; the spinner while the root is listed and keeping the
// current item in sight; the list and icon views' batched layout of a
// folder of 100,000 files. Offscreen, with the fake VFS service.

#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "fakevfsservice.h"
#include "entrylist.h"
#include "models/model.h"
#include "models/model_p.h"
#include "models/modelitem.h"
#include "models/propsplugin.h"
#include "views/scheduledupdatelistview.h"
#include "views/scheduledupdatetableview.h"
#include "views/scheduledupdatetreeview.h"
#include "views/scheduledupdateiconview.h"
#include "views/scheduledviewupdater.h"
#include "views/scheduledviewupdater_p.h"
#include "testicontheme.h"
#include "models/treemodel.h"
#include "views/viewsignalsobject.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <memory>
#include <type_traits>
#include <unistd.h>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// Items one pass refines at once: its budget of 40 ms on the test's clock,
// read before each.
constexpr int inPass = 5;

ModelItem* itemOf(const QModelIndex& index)
{
    return static_cast<ModelItem*>(index.internalPointer());
}

// The names the test plug-in refined on the worker.
QStringList refinedOnWorker()
{
    QStringList names;
    for (PropsPlugin* plugin : CorePluginsManager::ptr()->propsPlugins()) {
        if (plugin->pluginName() == QLatin1String("refinelog"))
            QMetaObject::invokeMethod(dynamic_cast<QObject*>(plugin), "refinedOnWorker",
                                      Qt::DirectConnection, Q_RETURN_ARG(QStringList, names));
    }
    return names;
}

// Records what the updater asks of the view: the rows whose rectangle it
// wants and the ranges it reports; one row may be given a null rectangle.
class ProbeTableView : public ScheduledUpdateTableView
{
public:
    using ScheduledUpdateTableView::ScheduledUpdateTableView;

    QRect visualRect(const QModelIndex& index) const override
    {
        if (recording)
            asked << index.row();
        if (index.row() == nullRow)
            return QRect();
        return ScheduledUpdateTableView::visualRect(index);
    }
    void forwardDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                            const QVector<int>& roles) override
    {
        ranges << qMakePair(topLeft.row(), bottomRight.row());
        QCOMPARE(roles, QVector<int>());
        ScheduledUpdateTableView::forwardDataChanged(topLeft, bottomRight, roles);
    }

    mutable QList<int> asked;
    bool recording = false;
    int nullRow = -1;
    QList<QPair<int, int>> ranges;
};

// Its root is listed while the test says so.
class ListingModel : public QStandardItemModel
{
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() && role == Model::ChildrenListingRole)
            return listing;
        return QStandardItemModel::data(index, role);
    }
    void setListing(bool on)
    {
        listing = on;
        Q_EMIT dataChanged(QModelIndex(), QModelIndex(), {Model::ChildrenListingRole});
    }
    bool listing = false;
};

// Lays its items out like its base and shows how far the layout reached.
template<class View>
class ExtentView : public View
{
public:
    using View::View;
    using View::contentsSize;
    using View::executeDelayedItemsLayout;
    using View::rectForIndex;
    using View::viewOptions;
};

// Counts the values read, which a layout reads of every item it measures.
class ReadCountingModel : public Model
{
public:
    using Model::Model;
    QVariant data(const QModelIndex& index, int role) const override
    {
        ++reads;
        return Model::data(index, role);
    }
    mutable int reads = 0;
};

// Shows view over model at size, with small icons; false when it is not
// exposed.
template<class View>
bool showOver(View* view, Model* model, const QSize& size)
{
    view->setIconSize(16);
    view->setModel(model);
    view->resize(size);
    view->show();
    return QTest::qWaitForWindowExposed(view);
}

} // namespace

class TestScheduledUpdate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void passAndDrain();
    void walkEnds();
    void scrollDropsPending();
    void hiddenView();
    void emptyFolder();
    void treeBranch();
    void busyPainting();
    void currentKeptInSight_data();
    void currentKeptInSight();
    void largeFolderLayout_data();
    void largeFolderLayout();
    void keptItemSizes();
    void keptItemSizesThroughMerge();
    void keptItemSizesInCutShortLayout();

private:
    template<class View>
    void checkLargeFolderLayout(bool viewFirst);

    std::unique_ptr<Model> listed(Model* model, const QString& folder);
    // A new place named name holding entries, and a read-counting list
    // model of it once listed.
    std::unique_ptr<Model> listedPlace(const QString& name, const EntryList& entries, Entry* place);
    // A shown table over the big folder with 60 rows in the refinement area,
    // everything visible at the top refined and no pass pending.
    bool showBigTable();
    // The rows of the visible area: those whose rectangle meets the viewport
    // grown by the icon size.
    QList<int> visibleRows() const;
    int refinedAmong(int from, int to) const;
    ScheduledViewUpdaterPrivate* updater() const
    {
        return ScheduledViewUpdaterPrivate::get(m_table->updater());
    }
    // Scrolls so that row is at the top and runs the pass at once.
    void passAt(int row);

    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    QString m_root;
    QString m_big;
    ViewSignalsObject m_signals;
    std::unique_ptr<Model> m_model;
    std::unique_ptr<ProbeTableView> m_table;
};

void TestScheduledUpdate::initTestCase()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    MarlinTest::useTestIconTheme();
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_REFINE_PLUGIN_DIR)));
    m_service = std::make_unique<FakeVfsService>();
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    m_big = m_root + QStringLiteral("/big");
    QVERIFY(QDir().mkpath(m_big));
    for (int i = 0; i < 10000; ++i) {
        QFile f(m_big + QStringLiteral("/f%1").arg(i, 5, 10, QLatin1Char('0')));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // 10 ms pass by per item refined since the clock was last read at a
    // pass's start: the count of items that no longer need refinement.
    ScheduledViewUpdaterPrivate::setClock([this]() -> qint64 {
        if (!m_model || m_model->rowCount() == 0)
            return 0;
        const ModelItem* root = itemOf(m_model->index(0, 0))->parent();
        qint64 refined = 0;
        for (const ModelItem* item : root->childs())
            refined += !item->needsRefine();
        return 10 * refined;
    });
}

void TestScheduledUpdate::cleanupTestCase()
{
    ScheduledViewUpdaterPrivate::setClock({});
    m_table.reset();
    m_model.reset();
    m_service.reset();
}


std::unique_ptr<Model> TestScheduledUpdate::listed(Model* model, const QString& folder)
{
    std::unique_ptr<Model> owned(model);
    QSignalSpy spy(model, &Model::dirListed);
    model->rebuild(VFS::ptr()->entry(folder));
    if (!spy.wait(30000))
        return nullptr;
    return owned;
}

std::unique_ptr<Model> TestScheduledUpdate::listedPlace(const QString& name, const EntryList& entries,
                                                        Entry* place)
{
    VFSPlaceBase* places = VFS::ptr()->placeBase();
    *place = places->createPlace(name, Entry::GenericPlaceType, QString());
    places->addEntriesToPlace(entries, *place);
    std::unique_ptr<Model> model(new ReadCountingModel(Model::ListViewMode, ModelFilter::AllEntries));
    QSignalSpy spy(model.get(), &Model::dirListed);
    model->rebuild(*place);
    if (!spy.wait(20000))
        return nullptr;
    return model;
}

QList<int> TestScheduledUpdate::visibleRows() const
{
    const QSize icon = m_table->iconSize();
    const QRect area(-icon.width(), -icon.height(),
                     m_table->viewport()->width() + 2 * icon.width() - 1,
                     m_table->viewport()->height() + 2 * icon.height() - 1);
    QList<int> rows;
    const int top = m_table->indexAt(QPoint(0, 0)).row();
    for (int row = qMax(0, top - 5); row < qMin(m_model->rowCount(), top + 200); ++row) {
        if (m_table->ScheduledUpdateTableView::visualRect(m_model->index(row, 0)).intersects(area))
            rows << row;
    }
    return rows;
}

int TestScheduledUpdate::refinedAmong(int from, int to) const
{
    int n = 0;
    for (int row = from; row <= to; ++row)
        n += !itemOf(m_model->index(row, 0))->needsRefine();
    return n;
}

bool TestScheduledUpdate::showBigTable()
{
    // The property values stay cached by path while a model shows them, so
    // the tests share one model and each works on rows of its own.
    if (m_table) {
        m_table->scrollToTop();
        m_table->show();
        if (!QTest::qWaitFor([&] {
                QApplication::processEvents();
                return updater()->pending.isEmpty() && refinedAmong(0, 58) == 59;
            }))
            return false;
        updater()->timer->stop();
        QCoreApplication::sendPostedEvents(m_table->updater(), QEvent::MetaCall);
        return true;
    }
    m_model = listed(new Model(Model::TableViewMode, ModelFilter::AllEntries), m_big);
    if (!m_model || m_model->rowCount() != 10000)
        return false;
    m_table = std::make_unique<ProbeTableView>(&m_signals);
    m_table->setIconSize(16);
    m_table->setModel(m_model.get());
    m_table->resize(400, 600);
    m_table->show();
    if (!QTest::qWaitForWindowExposed(m_table.get()))
        return false;
    // 59 rows in the area at the top, 60 once scrolled: one row above the
    // viewport then lies within the icon height.
    const int rowHeight = m_table->visualRect(m_model->index(0, 0)).height();
    m_table->resize(400, m_table->height() + (59 - visibleRows().size()) * rowHeight);
    for (int i = 0; i < 100 && visibleRows().size() != 59; ++i)
        m_table->resize(400, m_table->height() + (visibleRows().size() < 59 ? 1 : -1));
    if (visibleRows().size() != 59)
        return false;
    // The passes of showing and resizing refine the top.
    QTest::qWait(50);
    if (!QTest::qWaitFor([&] {
            QApplication::processEvents();
            return updater()->pending.isEmpty() && refinedAmong(0, 58) == 59;
        }))
        return false;
    updater()->timer->stop();
    // Chains of earlier passes may still have a turn queued; with nothing
    // pending they end there.
    QCoreApplication::sendPostedEvents(m_table->updater(), QEvent::MetaCall);
    return refinedAmong(59, 9999) == 0;
}

void TestScheduledUpdate::passAt(int row)
{
    m_table->scrollTo(m_model->index(row, 0), QAbstractItemView::PositionAtTop);
    m_table->asked.clear();
    m_table->ranges.clear();
    m_table->recording = true;
    m_table->updater()->updateVisibleIndexes();
    m_table->recording = false;
    updater()->timer->stop();
}

void TestScheduledUpdate::passAndDrain()
{
    QVERIFY(showBigTable());
    passAt(5000);
    const QList<int> visible = visibleRows();
    QCOMPARE(visible.size(), 60);
    const int first = visible.first();
    // Five refined at once and reported as one range; the next one went to
    // the worker straight away, the other 54 wait.
    QCOMPARE(refinedAmong(first, first + inPass - 1), inPass);
    QCOMPARE(m_table->ranges, (QList<QPair<int, int>>{{first, first + inPass - 1}}));
    QCOMPARE(refinedAmong(first + inPass, first + inPass), 1);
    QCOMPARE(updater()->pending.size(), 60 - inPass - 1);
    QCOMPARE(updater()->pending.first().row(), first + inPass + 1);
    QCOMPARE(updater()->pending.last().row(), visible.last());
    // Refined items before the pass were skipped without their rectangle.
    for (int row : qAsConst(m_table->asked))
        QVERIFY2(row >= 59, qPrintable(QString::number(row)));

    // Each later turn hands one more to the worker.
    for (int turn = 1; turn <= 60 - inPass - 1; ++turn) {
        QCoreApplication::sendPostedEvents(m_table->updater(), QEvent::MetaCall);
        QCOMPARE(updater()->pending.size(), 60 - inPass - 1 - turn);
        QCOMPARE(refinedAmong(first + inPass, visible.last()), 1 + turn);
    }
    QCoreApplication::sendPostedEvents(m_table->updater(), QEvent::MetaCall);
    QVERIFY(updater()->pending.isEmpty());
    // Nothing below the area.
    QCOMPARE(refinedAmong(visible.last() + 1, 9999), 0);

    // The worker refines what was handed to it, and only that.
    QStringList handed;
    for (int row = first + inPass; row <= visible.last(); ++row)
        handed << m_model->index(row, 0).data().toString();
    auto allRefined = [&] {
        const QStringList done = refinedOnWorker();
        for (const QString& name : qAsConst(handed)) {
            if (!done.contains(name))
                return false;
        }
        return true;
    };
    QTRY_VERIFY(allRefined());
    const QStringList onWorker = refinedOnWorker();
    for (int row = first; row < first + inPass; ++row)
        QVERIFY(!onWorker.contains(m_model->index(row, 0).data().toString()));
    QVERIFY(!onWorker.contains(m_model->index(visible.last() + 1, 0).data().toString()));
}

void TestScheduledUpdate::walkEnds()
{
    QVERIFY(showBigTable());
    // The walk starts a little above the area, not at the first row: the
    // rows above the viewport that still need refinement do not end it; the
    // first one below the area after the visible ones does; a null
    // rectangle in between does not.
    m_table->nullRow = 3010;
    passAt(3000);
    const QList<int> visible = visibleRows();
    QCOMPARE(visible.first(), 2999);
    QVERIFY(!m_table->asked.contains(59));
    QVERIFY(m_table->asked.first() < 2998);
    QVERIFY2(m_table->asked.first() > 2999 - 500, qPrintable(QString::number(m_table->asked.first())));
    QVERIFY(m_table->asked.contains(2998));
    QVERIFY(m_table->asked.contains(3010));
    QCOMPARE(m_table->asked.last(), visible.last() + 1);
    QCOMPARE(refinedAmong(59, 2998), 0);
    QVERIFY(itemOf(m_model->index(3010, 0))->needsRefine());
    // Refined in the pass, then one handed to the worker.
    QCOMPARE(refinedAmong(2999, 2999 + inPass), inPass + 1);
    QCOMPARE(refinedAmong(3000 + inPass, 3020), 0);
    QCOMPARE(updater()->pending.size(), 59 - inPass - 1);
    for (const QPersistentModelIndex& index : qAsConst(updater()->pending))
        QVERIFY(index.row() != 3010);
}

void TestScheduledUpdate::scrollDropsPending()
{
    QVERIFY(showBigTable());
    passAt(6000);
    QCOMPARE(updater()->pending.size(), 60 - inPass - 1);
    QCoreApplication::sendPostedEvents(m_table->updater(), QEvent::MetaCall);
    QCOMPARE(updater()->pending.size(), 60 - inPass - 2);
    // Scrolling away: only what is visible now waits.
    passAt(8000);
    const QList<int> visible = visibleRows();
    QCOMPARE(updater()->pending.size(), 60 - inPass - 1);
    for (const QPersistentModelIndex& index : qAsConst(updater()->pending))
        QVERIFY(visible.contains(index.row()));
    // The old chain drains the new list alongside the new chain.
    QCoreApplication::sendPostedEvents(m_table->updater(), QEvent::MetaCall);
    QCOMPARE(updater()->pending.size(), 60 - inPass - 3);
    QCOMPARE(refinedAmong(5990, 6100), inPass + 1 + 1);
}

void TestScheduledUpdate::hiddenView()
{
    QVERIFY(showBigTable());
    passAt(4000);
    QCOMPARE(updater()->pending.size(), 60 - inPass - 1);
    m_table->hide();
    m_table->scrollTo(m_model->index(7000, 0), QAbstractItemView::PositionAtTop);
    m_table->updater()->updateVisibleIndexes();
    // Nothing refined and the queue kept.
    QCOMPARE(refinedAmong(6990, 7100), 0);
    QCOMPARE(updater()->pending.size(), 60 - inPass - 1);
    m_table->show();
    QTRY_COMPARE(refinedAmong(visibleRows().first(), visibleRows().last()), 60);
}

void TestScheduledUpdate::emptyFolder()
{
    const QString empty = m_root + QStringLiteral("/empty");
    QVERIFY(QDir().mkpath(empty));
    auto model = listed(new Model(Model::TableViewMode, ModelFilter::AllEntries), empty);
    QVERIFY(model);
    ProbeTableView view(&m_signals);
    view.setModel(model.get());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.updater()->updateVisibleIndexes();
    QVERIFY(view.ranges.isEmpty());
    QVERIFY(ScheduledViewUpdaterPrivate::get(view.updater())->pending.isEmpty());
}

void TestScheduledUpdate::treeBranch()
{
    const QString folder = m_root + QStringLiteral("/tree");
    // The tree shows folders only.
    for (int i = 0; i < 5; ++i)
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub/d%1").arg(i)));
    auto model = listed(new TreeModel(ModelFilter::AllEntries), folder);
    QVERIFY(model);
    ScheduledUpdateTreeView view(&m_signals);
    view.setModel(model.get());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex sub = model->index(0, 0);
    QCOMPARE(sub.data().toString(), QStringLiteral("sub"));
    // The children listed while the branch is closed stay unrefined.
    if (model->canFetchMore(sub)) {
        QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
        model->fetchMore(sub);
        QTRY_VERIFY(model->rowCount(sub) == 5);
    }
    QTRY_COMPARE(model->rowCount(sub), 5);
    QTest::qWait(20);
    QApplication::processEvents();
    for (int row = 0; row < 5; ++row)
        QVERIFY(itemOf(model->index(row, 0, sub))->needsRefine());
    view.expand(sub);
    for (int row = 0; row < 5; ++row)
        QVERIFY(!itemOf(model->index(row, 0, sub))->needsRefine());
}

void TestScheduledUpdate::busyPainting()
{
    ListingModel model;
    for (int i = 0; i < 20; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("item %1").arg(i)));
    ScheduledUpdateListView view(&m_signals);
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QColor base = view.palette().color(QPalette::Base);
    auto changed = [&](const QImage& image, const QRect& inside) {
        int in = 0;
        int out = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixelColor(x, y) != base)
                    ++(inside.contains(x, y) ? in : out);
            }
        return qMakePair(in, out);
    };
    const QRect spinner(16, 16, 128, 128);
    QVERIFY(changed(view.viewport()->grab().toImage(), spinner).second > 0);
    QCOMPARE(view.busyTimerId(), 0);

    model.setListing(true);
    QPair<int, int> first = changed(view.viewport()->grab().toImage(), spinner);
    QCOMPARE(first, qMakePair(0, 0));
    QVERIFY(view.busyTimerId() != 0);
    QPair<int, int> later = changed(view.viewport()->grab().toImage(), spinner);
    QVERIFY(later.first > 0);
    QCOMPARE(later.second, 0);
    QTest::qWait(250);
    QVERIFY(view.busyTimerId() != 0);

    model.setListing(false);
    QVERIFY(changed(view.viewport()->grab().toImage(), spinner).second > 0);
    QCOMPARE(view.busyTimerId(), 0);
}

void TestScheduledUpdate::currentKeptInSight_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("changedFrom");
    QTest::addColumn<int>("changedTo");
    QTest::addColumn<bool>("scrolls");
    // The viewport shows rows 0 to about 10; row 100 is far below.
    QTest::newRow("current, fully visible") << QStringLiteral("top") << 2 << 2 << false;
    QTest::newRow("current, cut at the bottom") << QStringLiteral("cut") << -1 << -1 << true;
    QTest::newRow("current, out of sight") << QStringLiteral("far") << 100 << 100 << true;
    QTest::newRow("another item") << QStringLiteral("top") << 100 << 100 << false;
    QTest::newRow("a range") << QStringLiteral("far") << 100 << 101 << false;
}

void TestScheduledUpdate::currentKeptInSight()
{
    QFETCH(QString, current);
    QFETCH(int, changedFrom);
    QFETCH(int, changedTo);
    QFETCH(bool, scrolls);
    QStandardItemModel model;
    for (int i = 0; i < 300; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("item %1").arg(i)));
    ScheduledUpdateTableView view(&m_signals);
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    int currentRow = 2;
    if (current == QLatin1String("far"))
        currentRow = 100;
    if (current == QLatin1String("cut")) {
        // The first row whose bottom lies below the viewport.
        for (currentRow = 0; view.visualRect(model.index(currentRow, 0)).bottom()
                             <= view.viewport()->height() - 1;
             ++currentRow) {
        }
        QVERIFY(view.visualRect(model.index(currentRow, 0)).top() < view.viewport()->height());
    }
    if (changedFrom < 0)
        changedFrom = changedTo = currentRow;
    view.selectionModel()->setCurrentIndex(model.index(currentRow, 0),
                                           QItemSelectionModel::NoUpdate);
    view.verticalScrollBar()->setValue(0);
    const int before = view.verticalScrollBar()->value();
    if (changedTo == changedFrom)
        model.item(changedFrom)->setData(true, Model::ChildrenListingRole);
    else
        Q_EMIT model.dataChanged(model.index(changedFrom, 0), model.index(changedTo, 0),
                                 {Model::ChildrenListingRole});
    if (scrolls) {
        QVERIFY(view.verticalScrollBar()->value() != before);
        QCOMPARE(view.visualRect(model.index(currentRow, 0)).top(), 0);
    } else {
        QCOMPARE(view.verticalScrollBar()->value(), before);
    }
}

void TestScheduledUpdate::largeFolderLayout_data()
{
    QTest::addColumn<bool>("icons");
    QTest::addColumn<bool>("viewFirst");
    QTest::newRow("list view") << false << false;
    QTest::newRow("icon view") << true << false;
    QTest::newRow("list view shown before the listing") << false << true;
    QTest::newRow("icon view shown before the listing") << true << true;
}

void TestScheduledUpdate::largeFolderLayout()
{
    QFETCH(bool, icons);
    QFETCH(bool, viewFirst);
    if (icons)
        checkLargeFolderLayout<ScheduledUpdateIconView>(viewFirst);
    else
        checkLargeFolderLayout<ScheduledUpdateListView>(viewFirst);
}

template<class View>
void TestScheduledUpdate::checkLargeFolderLayout(bool viewFirst)
{
    const int count = 100000;
    const QString folder = m_root + QStringLiteral("/huge");
    if (!QFileInfo::exists(folder)) {
        QVERIFY(QDir().mkpath(folder));
        const int dirFd = ::open(QFile::encodeName(folder).constData(), O_DIRECTORY | O_RDONLY);
        QVERIFY(dirFd >= 0);
        for (int i = 0; i < count; ++i) {
            // Names of several lengths, so that the list view's columns differ.
            const QByteArray name = "h" + QByteArray(i % 7, 'x') + QByteArray::number(i);
            const int fd = ::openat(dirFd, name.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        ::close(dirFd);
    }
    std::unique_ptr<Model> model(
        new ReadCountingModel(Model::ListViewMode, ModelFilter::AllEntries));
    auto* counting = static_cast<ReadCountingModel*>(model.get());
    ExtentView<View> view(&m_signals);
    view.setIconSize(std::is_base_of<ScheduledUpdateIconView, View>::value ? 48 : 16);
    view.resize(800, 500);
    auto showView = [&] {
        view.setModel(model.get());
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    };
    // Shown first, as a folder opened in it is, the view lays the listing
    // out with what it had for an empty folder (the icon grid) at first.
    if (viewFirst)
        QVERIFY(showView());
    QSignalSpy listedSpy(model.get(), &Model::dirListed);
    model->rebuild(VFS::ptr()->entry(folder));
    // 100,000 entries: minutes on a machine whose every core is busy.
    QVERIFY(listedSpy.wait(180000));
    QCOMPARE(model->rowCount(), count);
    counting->reads = 0;
    if (!viewFirst)
        QVERIFY(showView());
    const bool sideways = std::is_base_of<ScheduledUpdateListView, View>::value;
    QScrollBar* bar = sideways ? view.horizontalScrollBar() : view.verticalScrollBar();
    auto extent = [&] {
        return sideways ? view.contentsSize().width() - view.viewport()->width()
                        : view.contentsSize().height() - view.viewport()->height();
    };
    const QModelIndex last = model->index(count - 1, 0);
    const QModelIndex lastButOne = model->index(count - 2, 0);

    // Refinements arrive every few turns while the layout runs, each a
    // layout change of the model, and the first pages shown hand items to
    // the worker; the range still reaches the end.
    ModelPrivate* d = ModelPrivate::get(model.get());
    int changes = 0;
    connect(model.get(), &QAbstractItemModel::layoutChanged, &view, [&] { ++changes; });
    int turns = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (turns % 5 == 0)
                d->onDataHoldersUpdated();
            if (turns < 3)
                bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            ++turns;
            return view.rectForIndex(last).isValid();
        },
        120000));
    QVERIFY(turns > 1);
    QVERIFY(changes >= turns / 5);
    // The layout that they asked for follows, and then nothing changes
    // the range any more.
    QTRY_COMPARE_WITH_TIMEOUT(bar->maximum(), extent(), 60000);
    auto* viewUpdater = ScheduledViewUpdaterPrivate::get(view.updater());
    QTRY_VERIFY_WITH_TIMEOUT(viewUpdater->pending.isEmpty() && !viewUpdater->timer->isActive(), 60000);
    QCOMPARE(bar->maximum(), extent());
    QVERIFY(bar->maximum() > 0);
    // What changed where items go while the first batches ran (the scroll
    // bar they brought, the icon grid for the rows that came) started the
    // batches over then: the layout that follows them measures no item
    // again, and every item was measured about once.
    const int reads = counting->reads;
    counting->reads = 0;
    view.itemDelegate()->sizeHint(view.viewOptions(), model->index(7, 0));
    const int readsPerItem = counting->reads;
    QVERIFY(readsPerItem > 0);
    QVERIFY2(reads < 3 * readsPerItem * count / 2,
             qPrintable(QStringLiteral("%1 reads, %2 an item").arg(reads).arg(readsPerItem)));

    // A round of refinements that changed nothing the items' sizes and
    // places depend on lays none out again, which over many items would
    // hold the event loop for seconds; the first round may follow names
    // refined before it.
    for (int round = 0; round < 2; ++round) {
        counting->reads = 0;
        d->onDataHoldersUpdated();
        view.executeDelayedItemsLayout();
    }
    QVERIFY2(counting->reads < count / 10, QByteArray::number(counting->reads).constData());
    QCOMPARE(bar->maximum(), extent());

    // The end shows the last item.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    QVERIFY(view.visualRect(last).isValid());
    QVERIFY(view.viewport()->rect().contains(view.visualRect(last).center()));

    // The current item and the selection follow their entries through a
    // re-sort, and the current one can be brought into sight.
    const Entry currentEntry = model->entryByIndex(lastButOne);
    const Entry selectedEntry = model->entryByIndex(model->index(5, 0));
    view.selectionModel()->setCurrentIndex(lastButOne, QItemSelectionModel::ClearAndSelect);
    view.selectionModel()->select(model->index(5, 0), QItemSelectionModel::Select);
    model->rebuildWithPropertySortIndex(0, Model::SortDescending);
    QCOMPARE(model->entryByIndex(view.currentIndex()), currentEntry);
    QCOMPARE(view.currentIndex().row(), 1);
    const QModelIndexList selected = view.selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 2);
    QVERIFY(selected.contains(view.currentIndex()));
    const EntryList selectedEntries = model->indexesToEntries(selected);
    QVERIFY(selectedEntries.contains(selectedEntry));
    QVERIFY(selectedEntries.contains(currentEntry));
    QCOMPARE(model->entryByIndex(model->index(count - 1 - 5, 0)), selectedEntry);
    QTRY_COMPARE_WITH_TIMEOUT(bar->maximum(), extent(), 60000);
    view.scrollTo(view.currentIndex());
    QApplication::processEvents();
    QVERIFY(view.viewport()->rect().intersects(view.visualRect(view.currentIndex())));
}

// The list view keeps its items' sizes from one layout to the next: every
// layout still places the items as a view measuring them anew does, after
// layout changes, a changed name, a re-sort, a resize and rows that came
// and went.
void TestScheduledUpdate::keptItemSizes()
{
    const QString folder = m_root + QStringLiteral("/names");
    QVERIFY(QDir().mkpath(folder));
    const QString desktopFile = folder + QStringLiteral("/a.desktop");
    auto writeDesktopFile = [&](const QByteArray& name, int age) {
        QFile f(desktopFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write("[Desktop Entry]\nType=Link\nName=" + name + "\nURL=file:///\n");
        // A time of its own: the desktop-entry cache reads it anew.
        return f.setFileTime(QDateTime::currentDateTime().addSecs(-age),
                             QFileDevice::FileModificationTime);
    };
    QVERIFY(writeDesktopFile("A", 100));
    for (const QString& name : {QString(40, QLatin1Char('b')), QStringLiteral("c"),
                                QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f"),
                                QStringLiteral("g")}) {
        QFile f(folder + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<Model> model =
        listed(new Model(Model::ListViewMode, ModelFilter::AllEntries), folder);
    QVERIFY(model);
    QCOMPARE(model->rowCount(), 7);
    using View = ExtentView<ScheduledUpdateListView>;
    auto makeView = [&](View* view, const QSize& size) { return showOver(view, model.get(), size); };
    View view(&m_signals);
    QVERIFY(makeView(&view, QSize(600, 100)));
    const int rowHeight = view.rectForIndex(model->index(0, 0)).height();
    QVERIFY(rowHeight > 0);
    view.resize(600, view.height() - view.viewport()->height() + 3 * rowHeight);
    auto sameAsFresh = [&] {
        QApplication::processEvents();
        View fresh(&m_signals);
        if (!makeView(&fresh, view.size()))
            return false;
        QApplication::processEvents();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            if (view.rectForIndex(index) != fresh.rectForIndex(index))
                return false;
        }
        return true;
    };
    QTRY_VERIFY(sameAsFresh());
    // The second column starts after the first one's widest name.
    const int firstX = view.rectForIndex(model->index(0, 0)).x();
    int second = 1;
    while (second < 7 && view.rectForIndex(model->index(second, 0)).x() == firstX)
        ++second;
    QVERIFY(second < 7);
    const int secondX = view.rectForIndex(model->index(second, 0)).x();

    ModelPrivate* d = ModelPrivate::get(model.get());
    d->onDataHoldersUpdated();
    QVERIFY(sameAsFresh());

    const QModelIndex a = model->index(0, 0);
    QCOMPARE(a.data().toString(), QStringLiteral("A"));
    QVERIFY(writeDesktopFile("A" + QByteArray(80, 'a'), 50));
    d->onEntryChanged(model->entryByIndex(a));
    QTRY_COMPARE(model->index(0, 0).data().toString(),
                 QString(QLatin1Char('A') + QString(80, QLatin1Char('a'))));
    QTRY_VERIFY(view.rectForIndex(model->index(second, 0)).x() > secondX);
    QVERIFY(sameAsFresh());

    model->rebuildWithPropertySortIndex(0, Model::SortDescending);
    QTRY_VERIFY(sameAsFresh());

    view.resize(view.width(), view.height() + 2 * rowHeight);
    QTRY_VERIFY(sameAsFresh());

    // Rows that come or go move the kept sizes of the others with them: a
    // long name first, one between, and the long name of before removed.
    const int rows = model->rowCount();
    for (const QString& name : QStringList{QString(61, QLatin1Char('h')),
                                           QString(52, QLatin1Char('c'))}) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        d->onEntryCreated(VFS::ptr()->entry(path));
        QTRY_VERIFY(sameAsFresh());
    }
    QCOMPARE(model->rowCount(), rows + 2);
    QCOMPARE(model->index(0, 0).data().toString().size(), 61);
    const QString longB = folder + QLatin1Char('/') + QString(40, QLatin1Char('b'));
    QVERIFY(QFile::remove(longB));
    d->onEntryDeleted(VFS::ptr()->entry(longB));
    QCOMPARE(model->rowCount(), rows + 1);
    QTRY_VERIFY(sameAsFresh());
}

// A batch of results merged among the rows of a place (each new one between
// two old ones, as a find's results come) moves the kept sizes of the old
// rows with them: the layout that follows measures the new rows only, and
// places every item as a view measuring them anew does.
void TestScheduledUpdate::keptItemSizesThroughMerge()
{
    const QString folder = m_root + QStringLiteral("/merged");
    QVERIFY(QDir().mkpath(folder));
    EntryList old;
    EntryList added;
    for (int i = 0; i < 400; ++i) {
        // Names of several lengths, so that the columns differ.
        const QString path = folder + QStringLiteral("/m%1%2")
                                          .arg(i, 4, 10, QLatin1Char('0'))
                                          .arg(QString(i % 13, QLatin1Char('x')));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        (i % 2 ? added : old) << VFS::ptr()->entry(path);
    }
    Entry place;
    std::unique_ptr<Model> model = listedPlace(QStringLiteral("merged-results"), old, &place);
    QVERIFY(model);
    auto* counting = static_cast<ReadCountingModel*>(model.get());
    QCOMPARE(model->rowCount(), old.size());

    using View = ExtentView<ScheduledUpdateListView>;
    auto makeView = [&](View* view, const QSize& size) { return showOver(view, model.get(), size); };
    View view(&m_signals);
    QVERIFY(makeView(&view, QSize(600, 200)));
    QTRY_VERIFY(view.rectForIndex(model->index(model->rowCount() - 1, 0)).isValid());
    QApplication::processEvents();

    int reorders = 0;
    connect(model.get(), &Model::childrenReordered, &view, [&] { ++reorders; });
    counting->reads = 0;
    model->insertEntries(place, added);
    QCOMPARE(model->rowCount(), old.size() + added.size());
    QCOMPARE(reorders, 1);
    view.executeDelayedItemsLayout();
    QTRY_VERIFY(view.rectForIndex(model->index(model->rowCount() - 1, 0)).isValid());
    const int reads = counting->reads;
    counting->reads = 0;
    view.itemDelegate()->sizeHint(view.viewOptions(), model->index(7, 0));
    const int readsPerItem = counting->reads;
    QVERIFY(readsPerItem > 0);
    // The new rows once, and what painting and the merge itself read.
    QVERIFY2(reads < readsPerItem * (added.size() + old.size() / 2),
             qPrintable(QStringLiteral("%1 reads, %2 an item").arg(reads).arg(readsPerItem)));

    View fresh(&m_signals);
    QVERIFY(makeView(&fresh, view.size()));
    QTRY_VERIFY(fresh.rectForIndex(model->index(model->rowCount() - 1, 0)).isValid());
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        QCOMPARE(view.rectForIndex(index), fresh.rectForIndex(index));
    }
    VFS::ptr()->placeBase()->destroyPlace(place);
}

// A batched layout that new rows cut short goes on with the sizes kept for
// the rows until the layout they ask for starts over: batches of results
// coming one after another measure each row about once.
void TestScheduledUpdate::keptItemSizesInCutShortLayout()
{
    const QString folder = m_root + QStringLiteral("/cutshort");
    QVERIFY(QDir().mkpath(folder));
    EntryList old;
    QList<EntryList> slices{{}, {}, {}, {}, {}, {}};
    for (int i = 0; i < 3000; ++i) {
        const QString path = folder + QStringLiteral("/c%1%2")
                                          .arg(i, 5, 10, QLatin1Char('0'))
                                          .arg(QString(i % 11, QLatin1Char('y')));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Every fourth a result of one of six slices, between old rows.
        (i % 4 ? old : slices[i / 4 % 6]) << VFS::ptr()->entry(path);
    }
    Entry place;
    std::unique_ptr<Model> model = listedPlace(QStringLiteral("cut-short-results"), old, &place);
    QVERIFY(model);
    auto* counting = static_cast<ReadCountingModel*>(model.get());
    ExtentView<ScheduledUpdateListView> view(&m_signals);
    view.setIconSize(16);
    view.setModel(model.get());
    view.resize(600, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto laidOut = [&] {
        return view.rectForIndex(model->index(model->rowCount() - 1, 0)).isValid();
    };
    QTRY_VERIFY(laidOut());

    // One slice a turn of the event loop, as the find dialog adds them: a
    // batch of the layout under way may run between two.
    counting->reads = 0;
    int added = 0;
    int next = 0;
    QTimer slicer;
    slicer.setInterval(0);
    connect(&slicer, &QTimer::timeout, &view, [&] {
        const EntryList& slice = slices.at(next++);
        model->insertEntries(place, slice);
        added += slice.size();
        if (next == slices.size())
            slicer.stop();
    });
    slicer.start();
    QTRY_VERIFY(!slicer.isActive());
    QCOMPARE(model->rowCount(), old.size() + added);
    QTRY_VERIFY(laidOut());
    const int reads = counting->reads;
    counting->reads = 0;
    view.itemDelegate()->sizeHint(view.viewOptions(), model->index(7, 0));
    const int readsPerItem = counting->reads;
    QVERIFY(readsPerItem > 0);
    QVERIFY2(reads < readsPerItem * (added + old.size() / 4),
             qPrintable(QStringLiteral("%1 reads, %2 an item, %3 rows added")
                            .arg(reads)
                            .arg(readsPerItem)
                            .arg(added)));
    VFS::ptr()->placeBase()->destroyPlace(place);
}

QTEST_MAIN(TestScheduledUpdate)
#include "tst_scheduledupdate.moc"
