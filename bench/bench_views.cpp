// The scheduled-update list and table views on a large folder against a
// QListView over KIO's KDirModel behind its sorting proxy, the view a user
// would otherwise get; a plain program printing a table.
//
//   bench_views [--dir=FOLDER] [--size=N] [--runs=N] [--pages=N] [--no-kio]
//
// Offscreen, on one folder with a warm cache (a tenth folders, the rest
// empty files of a few types):
//   (m) Model::rebuild until dirListed, no view: the model fill, in the
//       list view's mode and in the table's, and the resident growth per
//       entry while the list mode's model lives;
//   (l) a shown ScheduledUpdateListView: from rebuild to the end of the
//       first paint after the listing whose visible items are all refined
//       (or handed to the worker);
//   (t) the same with a ScheduledUpdateTableView and its columns;
//   (i) the same with a ScheduledUpdateIconView at 48 pixels;
//   (k) a shown QListView over KDirModel with KDirSortFilterProxyModel
//       sorted by name: from openUrl to the end of the first paint after
//       the lister completed; ">" marks the limit of two minutes. KIO keeps
//       what it listed in a process-wide cache: (k) is the first listing in
//       a fresh process (the program starts itself with --one-kio), as ours
//       are, and (k2) the cached one, in this process after a first one.
// BENCH_VIEWS_DEBUG in the environment adds, per first frame, the items
// shown and the time the view spent laying out all items, and every event
// handled for longer than 40 ms.
// Then, for (l), (i) and (t): the longest event-loop stall (the largest gap
// between turns of a zero-interval timer) while the refinements left after
// the first frame drain and the layout reaches the last item (with the time
// from rebuild until then), and while paging from the top to the bottom one
// page per event-loop turn, with the time per page. Run it under
// dbus-run-session: KIO talks to the session bus.

#include "benchcommon.h"
#include "models/corepluginsmanager_p.h"
#include "entry.h"
#include "models/model.h"
#include "models/modelitem.h"
#include "models/propertyenumerator.h"
#include "models/props.h"
#include "views/scheduledupdateiconview.h"
#include "views/scheduledupdatelistview.h"
#include "views/scheduledupdatetableview.h"
#include "views/scheduledviewupdater.h"
#include "views/scheduledviewupdater_p.h"
#include "vfs.h"
#include "views/viewsignalsobject.h"

#include <KDirLister>
#include <KDirModel>
#include <KDirSortFilterProxyModel>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTreeView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

using namespace Marlin;

namespace {

bool makeFolder(const QByteArray& folder, int size)
{
    static const char* const extensions[] = {".txt", ".jpg", ".png", ".mp3", ".pdf", ".cpp"};
    if (::mkdir(folder.constData(), 0755) != 0)
        return false;
    const int dirFd = ::open(folder.constData(), O_DIRECTORY | O_RDONLY);
    if (dirFd < 0)
        return false;
    bool ok = true;
    char name[48];
    for (int i = 0; i < size && ok; ++i) {
        if (i % 10 == 0) {
            std::snprintf(name, sizeof name, "dir-%07d", i);
            ok = ::mkdirat(dirFd, name, 0755) == 0;
        } else {
            std::snprintf(name, sizeof name, "file-%07d%s", i, extensions[i % 6]);
            const int fd = ::openat(dirFd, name, O_CREAT | O_WRONLY | O_EXCL, 0644);
            ok = fd >= 0 && ::close(fd) == 0;
        }
    }
    ::close(dirFd);
    return ok;
}

// The rows whose rectangle meets the viewport, in the view's order from the
// first one shown.
QModelIndexList shownIndexes(const QAbstractItemView* view)
{
    QModelIndexList shown;
    const QAbstractItemModel* model = view->model();
    if (!model)
        return shown;
    const QRect area = view->viewport()->rect();
    QModelIndex index = view->indexAt(QPoint(2, 2));
    if (!index.isValid())
        index = model->index(0, 0, view->rootIndex());
    for (; index.isValid(); index = index.sibling(index.row() + 1, 0)) {
        const QRect rect = view->visualRect(index);
        if (!rect.intersects(area)) {
            if (!shown.isEmpty())
                break;
            continue;
        }
        shown << index;
    }
    return shown;
}

// Every shown item refined or waiting for the worker.
bool shownRefined(const QAbstractItemView* view, const ScheduledViewUpdaterPrivate* updater)
{
    const QModelIndexList shown = shownIndexes(view);
    if (shown.isEmpty())
        return false;
    for (const QModelIndex& index : shown) {
        if (static_cast<ModelItem*>(index.internalPointer())->needsRefine()
            && !updater->pending.contains(QPersistentModelIndex(index)))
            return false;
    }
    return true;
}

// Calls back at the end of every paint of the view's viewport.
template<class View>
class TimedView : public View
{
public:
    using View::View;
    std::function<void()> painted;
    // Milliseconds spent laying out all items, and how often.
    double layoutMs = 0;
    double longestLayoutMs = 0;
    int layouts = 0;

    void doItemsLayout() override
    {
        QElapsedTimer timer;
        timer.start();
        View::doItemsLayout();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        layoutMs += ms;
        longestLayoutMs = std::max(longestLayoutMs, ms);
        ++layouts;
        if (ms > 20 && qEnvironmentVariableIsSet("BENCH_VIEWS_DEBUG"))
            std::fprintf(stderr, "layout of %d rows took %.1f ms\n",
                         this->model() ? this->model()->rowCount() : 0, ms);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        View::paintEvent(event);
        if (painted)
            painted();
    }
};

class TimedListView : public QListView
{
public:
    std::function<void()> painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QListView::paintEvent(event);
        if (painted)
            painted();
    }
};

// The largest gap between turns of the event loop while it runs until done
// says so, in milliseconds.
double longestStall(const std::function<bool()>& done, int limitMs = 600000)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 worst = 0;
    QTimer turn;
    turn.setInterval(0);
    QEventLoop loop;
    QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.elapsed();
        worst = std::max(worst, now - last);
        last = now;
        if (done() || now > limitMs) {
            // What the last check held the loop for counts too: a view
            // asked for its last item's place runs its pending layout.
            worst = std::max(worst, clock.elapsed() - last);
            loop.quit();
        }
    });
    turn.start();
    loop.exec();
    return double(worst);
}

// With BENCH_VIEWS_DEBUG: every event handled for longer than 40 ms, with
// its receiver, on the standard error.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!debug)
            return QApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const int type = event->type();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ms = timer.elapsed();
        if (ms > 40)
            std::fprintf(stderr, "event %d to %s of %s took %lld ms\n", type,
                         receiver->metaObject()->className(),
                         receiver->parent() ? receiver->parent()->metaObject()->className() : "-",
                         static_cast<long long>(ms));
        return result;
    }
    bool debug = qEnvironmentVariableIsSet("BENCH_VIEWS_DEBUG");
};

// Every run refines afresh: the worker's queue of the previous run, which
// keeps its holders, is let run out first.
void dropIdleHolders()
{
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    Props::ptr()->propertyEnumerator()->releaseDataHolders(0);
}

// (m)
// (m); with bytes, the resident growth per entry while the model lives.
double modelFill(const Entry& folder, Model::Mode mode, double* bytes = nullptr)
{
    dropIdleHolders();
    ::malloc_trim(0);
    const long before = residentKb();
    Model model(mode, ModelFilter::AllEntries);
    QEventLoop loop;
    QObject::connect(&model, &Model::dirListed, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    model.rebuild(folder);
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (bytes) {
        ::malloc_trim(0);
        *bytes = model.rowCount() > 0 ? double(residentKb() - before) * 1024 / model.rowCount() : -1;
    }
    return ms;
}

struct ViewRun
{
    double firstFrame = -1;
    // The longest gap between turns of the event loop until then, and the
    // longest layout of all items.
    double fillStep = -1;
    double longestLayout = -1;
    double drainStall = -1;
    double settled = -1;
    double pageStall = -1;
    double perPage = -1;
    int pages = 0;
};

// (l), (i) and (t), with the stalls when asked.
// With keepHolders, the holders of the run before are kept as a folder
// left and entered again at once finds them.
template<class View>
ViewRun viewRun(const Entry& folder, Model::Mode mode, bool stalls, int pageLimit,
                bool keepHolders = false)
{
    // Only the list view scrolls sideways.
    const bool sideways = std::is_base_of<ScheduledUpdateListView, View>::value;
    ViewRun run;
    if (keepHolders)
        QCoreApplication::processEvents();
    else
        dropIdleHolders();
    ViewSignalsObject signalsObject;
    Model model(mode, ModelFilter::AllEntries);
    TimedView<View> view(&signalsObject);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setIconSize(std::is_base_of<ScheduledUpdateIconView, View>::value ? 48 : 16);
    view.resize(1000, 700);
    view.setModel(&model);
    ScheduledViewUpdaterPrivate* updater = ScheduledViewUpdaterPrivate::get(view.updater());
    view.show();
    QCoreApplication::processEvents();

    bool listed = false;
    QObject::connect(&model, &Model::dirListed, &view, [&] { listed = true; });
    QEventLoop loop;
    QElapsedTimer timer;
    view.painted = [&] {
        if (listed && run.firstFrame < 0 && shownRefined(&view, updater)) {
            run.firstFrame = double(timer.nsecsElapsed()) / 1e6;
            if (qEnvironmentVariableIsSet("BENCH_VIEWS_DEBUG"))
                std::fprintf(stderr, "shown %d pending %d rows %d, %d layouts %.1f ms\n",
                             int(shownIndexes(&view).size()), int(updater->pending.size()),
                             model.rowCount(), view.layouts, view.layoutMs);
            loop.quit();
        }
    };
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    // Each turn of the loop until the first frame, timed.
    qint64 lastTurn = 0;
    qint64 longestTurn = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, &loop, [&] {
        const qint64 now = timer.nsecsElapsed();
        longestTurn = std::max(longestTurn, now - lastTurn);
        lastTurn = now;
    });
    timer.start();
    turn.start();
    model.rebuild(folder);
    loop.exec();
    turn.stop();
    // The step that painted the first frame counts too.
    run.fillStep = double(std::max(longestTurn, timer.nsecsElapsed() - lastTurn)) / 1e6;
    run.longestLayout = view.longestLayoutMs;
    view.painted = nullptr;
    if (!stalls)
        return run;

    // Until the refinements left drained and the last row has its place:
    // from then on the scroll range spans every item.
    const QModelIndex last = model.index(model.rowCount() - 1, 0);
    run.drainStall = longestStall([&] {
        return updater->pending.isEmpty() && view.visualRect(last).isValid();
    });
    run.settled = double(timer.nsecsElapsed()) / 1e6;

    // One page a turn, top to bottom.
    QScrollBar* bar =
        sideways ? view.horizontalScrollBar() : view.verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    QElapsedTimer paging;
    paging.start();
    int pages = 0;
    QTimer step;
    step.setInterval(0);
    QObject::connect(&step, &QTimer::timeout, &view, [&] {
        if (bar->value() < bar->maximum() && pages < pageLimit) {
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            ++pages;
        }
    });
    step.start();
    run.pageStall = longestStall([&] {
        return (bar->value() >= bar->maximum() || pages >= pageLimit)
            && updater->pending.isEmpty() && !updater->timer->isActive();
    });
    step.stop();
    run.pages = pages;
    run.perPage = pages > 0 ? double(paging.nsecsElapsed()) / 1e6 / pages : -1;
    return run;
}

// The raw limit of the table's first layout: a bare QTreeView over a model
// that answers every question at once, with as many rows.
class BareRows : public QAbstractTableModel
{
public:
    explicit BareRows(int rows) : m_rows(rows) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex&) const override
    {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }

private:
    int m_rows;
};

double bareTreeLayout(int rows)
{
    // Nothing of the runs before left running: a large model is freed on
    // the pool.
    dropIdleHolders();
    QThreadPool::globalInstance()->waitForDone();
    BareRows model(rows);
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.resize(1000, 700);
    QElapsedTimer timer;
    timer.start();
    view.setModel(&model);
    view.doItemsLayout();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The raw limit of the icon view's stall while it lays out: a bare QListView
// in the icon mode, with the same grid and batches, over as many rows, the
// longest gap between turns of the loop after its first batch.
double bareIconStall(int rows)
{
    dropIdleHolders();
    QThreadPool::globalInstance()->waitForDone();
    BareRows model(rows);
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setMovement(QListView::Free);
    view.setWordWrap(true);
    view.setIconSize(QSize(48, 48));
    view.setGridSize(QSize(98, 48 + 2 * view.fontMetrics().height() + 10));
    view.setLayoutMode(QListView::Batched);
    view.setBatchSize(1000);
    view.resize(1000, 700);
    view.setModel(&model);
    view.show();
    view.doItemsLayout();
    const QModelIndex last = model.index(rows - 1, 0);
    return longestStall([&] { return view.visualRect(last).isValid(); });
}

// (k)
const int kioLimitMs = 120000;

double kioFirstFrame(const QString& folder)
{
    KDirModel model;
    KDirSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(KDirModel::Name, Qt::AscendingOrder);
    TimedListView view;
    view.setIconSize(QSize(16, 16));
    view.setViewMode(QListView::ListMode);
    view.setWrapping(true);
    view.setFlow(QListView::TopToBottom);
    view.resize(1000, 700);
    view.setModel(&proxy);
    view.show();
    QCoreApplication::processEvents();

    bool completed = false;
    QElapsedTimer timer;
    QObject::connect(model.dirLister(), qOverload<>(&KCoreDirLister::completed), &view, [&] {
        completed = true;
        view.viewport()->update();
        if (qEnvironmentVariableIsSet("BENCH_VIEWS_DEBUG"))
            std::fprintf(stderr, "KIO completed at %.1f ms, %d rows\n",
                         double(timer.nsecsElapsed()) / 1e6, proxy.rowCount());
    });
    QEventLoop loop;
    double first = -1;
    view.painted = [&] {
        if (completed && first < 0 && proxy.rowCount() > 0) {
            first = double(timer.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    };
    QTimer::singleShot(kioLimitMs, &loop, &QEventLoop::quit);
    timer.start();
    model.dirLister()->openUrl(QUrl::fromLocalFile(folder));
    loop.exec();
    return first;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    if (!useOwnConfig(config, true))
        return 1;

    TimedApplication app(argc, argv);
    QString base = QDir::tempPath();
    int size = 100000;
    int runs = 3;
    int pageLimit = 1000000;
    // Without (k), for profiling the views alone.
    bool kio = true;
    QString oneKio;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--dir=", 6) == 0)
            base = QFile::decodeName(argv[i] + 6);
        else if (std::strncmp(argv[i], "--size=", 7) == 0)
            size = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strncmp(argv[i], "--pages=", 8) == 0)
            pageLimit = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strcmp(argv[i], "--no-kio") == 0)
            kio = false;
        else if (std::strncmp(argv[i], "--one-kio=", 10) == 0)
            oneKio = QFile::decodeName(argv[i] + 10);
        else {
            std::fprintf(stderr, "usage: %s [--dir=FOLDER] [--size=N] [--runs=N] [--pages=N] [--no-kio]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!oneKio.isEmpty()) {
        std::printf("%.3f\n", kioFirstFrame(oneKio));
        return 0;
    }
    if (!CorePluginsManagerPrivate::installForFolder(QStringLiteral(BENCH_MODEL_PLUGIN_DIR))) {
        std::fprintf(stderr, "cannot install the plug-ins of %s\n", BENCH_MODEL_PLUGIN_DIR);
        return 1;
    }
    VFS::ptr();

    QTemporaryDir work(base + QStringLiteral("/bench_views-XXXXXX"));
    const QString folderPath = work.path() + QStringLiteral("/folder");
    if (!work.isValid() || !makeFolder(QFile::encodeName(folderPath), size)) {
        std::fprintf(stderr, "cannot fill a folder below %s\n", qPrintable(base));
        return 1;
    }
    const Entry folder = VFS::ptr()->entry(folderPath);

    // Warm the caches once each; KIO's first listing in a fresh process.
    modelFill(folder, Model::ListViewMode);
    viewRun<ScheduledUpdateListView>(folder, Model::ListViewMode, false, 0);
    const auto kioFresh = [&] {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--one-kio=") + folderPath});
        if (!process.waitForFinished(kioLimitMs + 60000) || process.exitCode() != 0)
            return -1.0;
        return process.readAllStandardOutput().trimmed().toDouble();
    };

    std::vector<double> m, mt, l, ic, t, k, k2, perEntry, l2;
    std::vector<double> steps[4];
    std::vector<double> tableLayout, bareLayout;
    if (kio)
        kioFirstFrame(folderPath);
    for (int i = 0; i < runs; ++i) {
        double bytes = -1;
        m.push_back(modelFill(folder, Model::ListViewMode, &bytes));
        perEntry.push_back(bytes);
        mt.push_back(modelFill(folder, Model::TableViewMode));
        const ViewRun list = viewRun<ScheduledUpdateListView>(folder, Model::ListViewMode, false, 0);
        const ViewRun again =
            viewRun<ScheduledUpdateListView>(folder, Model::ListViewMode, false, 0, true);
        const ViewRun icon = viewRun<ScheduledUpdateIconView>(folder, Model::ListViewMode, false, 0);
        const ViewRun table =
            viewRun<ScheduledUpdateTableView>(folder, Model::TableViewMode, false, 0);
        l.push_back(list.firstFrame);
        l2.push_back(again.firstFrame);
        ic.push_back(icon.firstFrame);
        t.push_back(table.firstFrame);
        tableLayout.push_back(table.longestLayout);
        bareLayout.push_back(bareTreeLayout(size));
        const ViewRun* runsOf[] = {&list, &again, &icon, &table};
        for (int view = 0; view < 4; ++view)
            steps[view].push_back(runsOf[view]->fillStep);
        k.push_back(kio ? kioFresh() : -1);
        k2.push_back(kio ? kioFirstFrame(folderPath) : -1);
    }
    const ViewRun listStalls =
        viewRun<ScheduledUpdateListView>(folder, Model::ListViewMode, true, pageLimit);
    const ViewRun iconStalls =
        viewRun<ScheduledUpdateIconView>(folder, Model::ListViewMode, true, pageLimit);
    const ViewRun tableStalls =
        viewRun<ScheduledUpdateTableView>(folder, Model::TableViewMode, true, pageLimit);

    std::printf("%d entries, 1000 x 700 offscreen, medians of %d runs, ms\n", size, runs);
    std::printf("%8s %8s %10s %10s %10s %10s %10s | %8s %8s %8s %8s %8s\n", "(m) list", "table",
                "(l) list", "(i) icon", "(t) table", "(k) KIO", "(k2) KIO", "l - m", "i - m", "t - m",
                "l / k", "l / k2");
    // A KIO view that showed nothing within the limit counts as the limit.
    for (std::vector<double>* kept : {&k, &k2}) {
        for (double& value : *kept) {
            if (value < 0 && kio)
                value = kioLimitMs;
        }
    }
    std::printf("%8.1f %8.1f %10.1f %10.1f %10.1f %10.1f%s%10.1f%s| %8.1f %8.1f %8.1f %8.2f %8.2f\n",
                median(m), median(mt), median(l), median(ic), median(t), median(k),
                median(k) >= kioLimitMs ? ">" : " ", median(k2), median(k2) >= kioLimitMs ? ">" : " ",
                median(l) - median(m), median(ic) - median(m), median(t) - median(mt),
                median(l) / median(k), median(l) / median(k2));
    std::printf("\n(l2) list entered again at once %.1f, over (k2) %.2f\n", median(l2),
                median(l2) / median(k2));
    std::printf("longest event-loop step before the first frame, ms (worst of the runs): "
                "list %.1f, list again %.1f, icon %.1f, table %.1f\n",
                *std::max_element(steps[0].begin(), steps[0].end()),
                *std::max_element(steps[1].begin(), steps[1].end()),
                *std::max_element(steps[2].begin(), steps[2].end()),
                *std::max_element(steps[3].begin(), steps[3].end()));
    std::printf("table's first layout %.1f, a bare QTreeView's over as many rows %.1f: %.2f\n",
                median(tableLayout), median(bareLayout), median(tableLayout) / median(bareLayout));
    const double bareIcon = bareIconStall(size);
    std::printf("\nthe model of the list mode keeps %.0f bytes per entry (resident growth)\n",
                median(perEntry));
    std::printf("\nlongest event-loop stall, ms   drain   paging  (pages, ms per page)  all laid out, ms\n");
    const std::pair<const char*, const ViewRun*> stallRows[] = {
        {"list view", &listStalls}, {"icon view", &iconStalls}, {"table view", &tableStalls}};
    for (const auto& row : stallRows)
        std::printf("  %-25s %7.1f %8.1f  (%d, %.2f)  %10.1f\n", row.first, row.second->drainStall,
                    row.second->pageStall, row.second->pages, row.second->perPage,
                    row.second->settled);
    std::printf("  %-25s %7.1f   (a bare QListView in the icon mode over as many rows, its layout)\n",
                "bare icon view", bareIcon);
    std::printf("\n(m) Model::rebuild to dirListed, list and table modes  (l)/(i)/(t) rebuild to the first frame with its\n"
                "visible items refined  (k) QListView over KDirModel + KDirSortFilterProxyModel,\n"
                "openUrl to the first frame after completed, the first listing in a fresh process;\n"
                "(k2) the same from KIO's cache  (l2) (l) with the holders of the (l) before kept, as a\n"
                "folder left and entered again finds them\n"
                "targets: l - m, i - m and t - m <= 200; stalls <= 50; l / k < 1\n");
    return 0;
}
