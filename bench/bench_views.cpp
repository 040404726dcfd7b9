// The scheduled-update list and table views on a large folder against a
// QListView over KIO's KDirModel behind its sorting proxy, the view a user
// would otherwise get; a plain program printing a table.
//
//   bench_views [--dir=FOLDER] [--size=N] [--runs=N] [--pages=N] [--no-kio]
//
// Offscreen, on one folder with a warm kernel cache (a tenth folders, the
// rest empty files of a few types). Every figure is taken in a fresh process
// of its own (the program starts itself with --one=WHAT), ours and KIO's
// alike, so that no side finds what a run before it left in the process:
//   (r) readdir and an lstat of every entry, the raw limit (in this process);
//   (m) Model::rebuild until dirListed, no view: the model fill, in the
//       list view's mode and in the table's, and the resident growth per
//       entry while the list mode's model lives;
//   (l) a shown ScheduledUpdateListView: from rebuild to the end of the
//       first paint after the listing whose visible items are all refined
//       (or handed to the worker);
//   (t) the same with a ScheduledUpdateTableView and its columns;
//   (i) the same with a ScheduledUpdateIconView at 48 pixels;
//   (k) a shown QListView over KDirModel with KDirSortFilterProxyModel
//       sorted by name, set up as a KIO application sets its list (uniform
//       item sizes, layout in batches): from openUrl to the end of the first
//       paint after the lister completed; ">" marks the limit of two
//       minutes;
//   (l2) and (k2): the folder entered again at once in the process that
//       showed it, ours with the holders of its rows kept, KIO's from its
//       process-wide cache.
// Beside each figure: its range over the runs, the load average while they
// ran, and the process's resident growth per entry at its first frame.
// BENCH_VIEWS_DEBUG in the environment adds, per first frame, the items
// shown and the time the view spent laying out all items, and every event
// handled for longer than 40 ms.
// Then, for (l), (i) and (t), each in a fresh process: the longest
// event-loop stall (the largest gap between turns of a zero-interval timer)
// while the refinements left after the first frame drain and the layout
// reaches the last item (with the time from rebuild until then), and while
// paging from the top to the bottom one page per event-loop turn, with the
// time per page. Run it under dbus-run-session: KIO talks to the session
// bus.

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
#include <dirent.h>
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

// Half a second of events, so that what the start of the process set going
// has ended before a side is timed; KIO's side gets the same.
void settle()
{
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Every run refines afresh: the worker's queue of the previous run, which
// keeps its holders, is let run out first.
void dropIdleHolders()
{
    settle();
    Props::ptr()->propertyEnumerator()->releaseDataHolders(0);
}

// (r): readdir and an lstat of every entry, in milliseconds.
double rawListing(const QByteArray& folder, long* entries)
{
    QElapsedTimer timer;
    timer.start();
    long count = 0;
    if (DIR* dir = ::opendir(folder.constData())) {
        const int fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.'
                && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2])))
                continue;
            struct stat st;
            if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                ++count;
        }
        ::closedir(dir);
    }
    *entries = count;
    return double(timer.nsecsElapsed()) / 1e6;
}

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
    // The resident growth per row from before the view was made to its
    // first frame, in bytes.
    double bytesPerRow = -1;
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
    const long residentBefore = residentKb();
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
    if (model.rowCount() > 0)
        run.bytesPerRow = double(residentKb() - residentBefore) * 1024 / model.rowCount();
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

// With bytes, the resident growth per row at the first frame.
double kioFirstFrame(const QString& folder, double* bytes = nullptr)
{
    settle();
    const long residentBefore = residentKb();
    KDirModel model;
    KDirSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(KDirModel::Name, Qt::AscendingOrder);
    TimedListView view;
    view.setIconSize(QSize(16, 16));
    view.setViewMode(QListView::ListMode);
    view.setWrapping(true);
    view.setFlow(QListView::TopToBottom);
    // As a KIO application sets its list: one size for every item, and the
    // layout in batches, so that an insertion does not lay out every row
    // again at once.
    view.setUniformItemSizes(true);
    view.setLayoutMode(QListView::Batched);
    view.setBatchSize(1000);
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
    if (bytes && proxy.rowCount() > 0)
        *bytes = double(residentKb() - residentBefore) * 1024 / proxy.rowCount();
    return first;
}

// The figures of one run in this fresh process, printed as "name value"
// pairs on one line for the process that started it.
int runOne(const QString& what, const QString& folderPath, int size, bool stalls, int pageLimit)
{
    const auto print = [](const std::vector<std::pair<const char*, double>>& values) {
        for (const auto& value : values)
            std::printf("%s %.3f ", value.first, value.second);
        std::printf("\n");
        return 0;
    };
    if (what == QLatin1String("kio") || what == QLatin1String("kio-again")) {
        double bytes = -1;
        double first = kioFirstFrame(folderPath, &bytes);
        if (what == QLatin1String("kio-again"))
            first = kioFirstFrame(folderPath, &bytes);
        return print({{"first", first}, {"bytes", bytes}});
    }
    if (!CorePluginsManagerPrivate::installForFolder(QStringLiteral(BENCH_MODEL_PLUGIN_DIR))) {
        std::fprintf(stderr, "cannot install the plug-ins of %s\n", BENCH_MODEL_PLUGIN_DIR);
        return 1;
    }
    VFS::ptr();
    const Entry folder = VFS::ptr()->entry(folderPath);
    if (what == QLatin1String("model-list") || what == QLatin1String("model-table")) {
        double bytes = -1;
        const double ms = modelFill(folder, what == QLatin1String("model-list") ? Model::ListViewMode
                                                                               : Model::TableViewMode,
                                    &bytes);
        return print({{"fill", ms}, {"bytes", bytes}});
    }
    if (what == QLatin1String("bare-tree"))
        return print({{"layout", bareTreeLayout(size)}});
    if (what == QLatin1String("bare-icon"))
        return print({{"stall", bareIconStall(size)}});
    ViewRun run;
    if (what == QLatin1String("list"))
        run = viewRun<ScheduledUpdateListView>(folder, Model::ListViewMode, stalls, pageLimit);
    else if (what == QLatin1String("again")) {
        viewRun<ScheduledUpdateListView>(folder, Model::ListViewMode, false, 0);
        run = viewRun<ScheduledUpdateListView>(folder, Model::ListViewMode, false, 0, true);
    } else if (what == QLatin1String("icon"))
        run = viewRun<ScheduledUpdateIconView>(folder, Model::ListViewMode, stalls, pageLimit);
    else if (what == QLatin1String("table"))
        run = viewRun<ScheduledUpdateTableView>(folder, Model::TableViewMode, stalls, pageLimit);
    else {
        std::fprintf(stderr, "no such run: %s\n", qPrintable(what));
        return 2;
    }
    return print({{"first", run.firstFrame},
                   {"step", run.fillStep},
                   {"layout", run.longestLayout},
                   {"bytes", run.bytesPerRow},
                   {"drain", run.drainStall},
                   {"settled", run.settled},
                   {"paging", run.pageStall},
                   {"pages", run.pages},
                   {"perpage", run.perPage}});
}

// One figure's values over the runs, with the loads they were taken at.
struct Figure
{
    std::vector<double> values;
    LoadRange load;

    double mid() const { return median(values); }
    double low() const { return values.empty() ? -1 : *std::min_element(values.begin(), values.end()); }
    double high() const { return values.empty() ? -1 : *std::max_element(values.begin(), values.end()); }
};

using Values = QHash<QByteArray, double>;

// A run in a fresh process of this program; empty when it failed.
Values runFresh(const QStringList& args, int timeoutMs, LoadRange* load)
{
    if (load)
        load->take();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), args);
    Values values;
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(-1);
        std::fprintf(stderr, "the run %s gave no figures\n", qPrintable(args.join(QLatin1Char(' '))));
        return values;
    }
    if (load)
        load->take();
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    for (int i = 0; i + 1 < words.size(); i += 2)
        values.insert(words.at(i), words.at(i + 1).toDouble());
    return values;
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
    QString one;
    QString oneFolder;
    bool stalls = false;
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
        else if (std::strncmp(argv[i], "--one=", 6) == 0)
            one = QString::fromLatin1(argv[i] + 6);
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            oneFolder = QFile::decodeName(argv[i] + 9);
        else if (std::strcmp(argv[i], "--stalls") == 0)
            stalls = true;
        else {
            std::fprintf(stderr, "usage: %s [--dir=FOLDER] [--size=N] [--runs=N] [--pages=N] [--no-kio]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!one.isEmpty())
        return runOne(one, oneFolder, size, stalls, pageLimit);

    QTemporaryDir work(base + QStringLiteral("/bench_views-XXXXXX"));
    const QString folderPath = work.path() + QStringLiteral("/folder");
    if (!work.isValid() || !makeFolder(QFile::encodeName(folderPath), size)) {
        std::fprintf(stderr, "cannot fill a folder below %s\n", qPrintable(base));
        return 1;
    }
    const QStringList common{QStringLiteral("--folder=") + folderPath, QStringLiteral("--size=%1").arg(size),
                             QStringLiteral("--pages=%1").arg(pageLimit)};
    const int oursLimitMs = 900000;
    const auto fresh = [&](const char* what, Figure* figure, const char* key, Figure* bytes = nullptr,
                           Figure* step = nullptr, Figure* layout = nullptr) {
        const bool isKio = std::strncmp(what, "kio", 3) == 0;
        LoadRange load;
        const Values values = runFresh(QStringList{QStringLiteral("--one=") + QLatin1String(what)} + common,
                                       isKio ? kioLimitMs * 2 + 60000 : oursLimitMs, &load);
        double value = values.value(key, -1);
        // A KIO view that showed nothing within the limit counts as the limit.
        if (value < 0 && isKio)
            value = kioLimitMs;
        figure->values.push_back(value);
        figure->load.take(load);
        const auto keep = [&](Figure* other, const char* name) {
            if (other && values.contains(name)) {
                other->values.push_back(values.value(name));
                other->load.take(load);
            }
        };
        keep(bytes, "bytes");
        keep(step, "step");
        keep(layout, "layout");
    };

    // The kernel's caches warm, once.
    long entries = 0;
    rawListing(QFile::encodeName(folderPath), &entries);
    Figure r, m, mt, l, l2, ic, t, k, k2, bareLayout;
    Figure mBytes, mtBytes, lBytes, l2Bytes, icBytes, tBytes, kBytes, k2Bytes;
    Figure lStep, l2Step, icStep, tStep, tLayout;
    for (int i = 0; i < runs; ++i) {
        r.load.take();
        r.values.push_back(rawListing(QFile::encodeName(folderPath), &entries));
        r.load.take();
        fresh("model-list", &m, "fill", &mBytes);
        fresh("model-table", &mt, "fill", &mtBytes);
        fresh("list", &l, "first", &lBytes, &lStep);
        fresh("again", &l2, "first", &l2Bytes, &l2Step);
        fresh("icon", &ic, "first", &icBytes, &icStep);
        fresh("table", &t, "first", &tBytes, &tStep, &tLayout);
        fresh("bare-tree", &bareLayout, "layout");
        if (kio) {
            fresh("kio", &k, "first", &kBytes);
            fresh("kio-again", &k2, "first", &k2Bytes);
        }
    }

    std::printf("%d entries (%ld listed by readdir), 1000 x 700 offscreen, each run of a view or model in a "
                "fresh process; medians (ranges) of %d runs, ms\n\n",
                size, entries, runs);
    const auto line = [&](const char* name, const Figure& figure, const Figure* bytes,
                          const QByteArray& ratios) {
        if (figure.values.empty())
            return;
        const bool limit = figure.mid() >= kioLimitMs && std::strncmp(name, "(k", 2) == 0;
        std::printf("  %-40s %s%9.1f (%.1f-%.1f)", name, limit ? ">" : " ", figure.mid(), figure.low(),
                    figure.high());
        if (bytes && !bytes->values.empty())
            std::printf("  %5.0f B/entry", bytes->mid());
        std::printf("  %s  %s\n", ratios.constData(), figure.load.text().constData());
    };
    const auto ratio = [](const char* name, double a, double b) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s %.2f", name, b > 0 ? a / b : -1.0);
        return QByteArray(buffer);
    };
    const auto difference = [](const char* name, double a, double b) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s %.1f", name, a - b);
        return QByteArray(buffer);
    };
    line("(r) readdir + lstat (raw limit)", r, nullptr, QByteArray());
    line("(m) Model::rebuild, list mode", m, &mBytes, ratio("/ r", m.mid(), r.mid()));
    line("(m) Model::rebuild, table mode", mt, &mtBytes, ratio("/ r", mt.mid(), r.mid()));
    const auto overK = [&](const Figure& ours, const Figure& peer, const char* name) {
        return kio ? QByteArray("  ") + ratio(name, ours.mid(), peer.mid()) : QByteArray();
    };
    line("(l) list view, first frame", l, &lBytes,
         ratio("/ r", l.mid(), r.mid()) + "  " + difference("l - m", l.mid(), m.mid()) + overK(l, k, "l / k"));
    line("(i) icon view, first frame", ic, &icBytes,
         ratio("/ r", ic.mid(), r.mid()) + "  " + difference("i - m", ic.mid(), m.mid()) + overK(ic, k, "i / k"));
    line("(t) table view, first frame", t, &tBytes,
         ratio("/ r", t.mid(), r.mid()) + "  " + difference("t - mt", t.mid(), mt.mid()) + overK(t, k, "t / k"));
    line("(k) KIO QListView, first frame", k, &kBytes, ratio("/ r", k.mid(), r.mid()));
    line("(l2) list entered again at once", l2, &l2Bytes, kio ? ratio("l2 / k2", l2.mid(), k2.mid()) : QByteArray());
    line("(k2) KIO from its cache", k2, &k2Bytes, QByteArray());

    std::printf("\nlongest event-loop step before the first frame, ms (median, worst of the runs):\n");
    const std::pair<const char*, const Figure*> stepRows[] = {
        {"list", &lStep}, {"list again", &l2Step}, {"icon", &icStep}, {"table", &tStep}};
    for (const auto& row : stepRows)
        std::printf("  %-12s %7.1f %7.1f  %s\n", row.first, row.second->mid(), row.second->high(),
                    row.second->load.text().constData());
    std::printf("table's first layout %.1f, a bare QTreeView's over as many rows %.1f: %.2f  %s\n",
                tLayout.mid(), bareLayout.mid(), tLayout.mid() / bareLayout.mid(),
                [&] { LoadRange load = tLayout.load; load.take(bareLayout.load); return load.text(); }().constData());

    // The stalls after the first frame, each view in a fresh process.
    std::printf("\nlongest event-loop stall, ms   drain   paging  (pages, ms per page)  all laid out, ms\n");
    const char* const stallViews[][2] = {{"list", "list view"}, {"icon", "icon view"}, {"table", "table view"}};
    for (const auto& view : stallViews) {
        LoadRange load;
        const Values values = runFresh(QStringList{QStringLiteral("--one=") + QLatin1String(view[0]),
                                                   QStringLiteral("--stalls")}
                                           + common,
                                       oursLimitMs, &load);
        std::printf("  %-25s %7.1f %8.1f  (%d, %.2f)  %10.1f  %s\n", view[1], values.value("drain", -1),
                    values.value("paging", -1), int(values.value("pages", 0)), values.value("perpage", -1),
                    values.value("settled", -1), load.text().constData());
    }
    LoadRange bareLoad;
    const Values bareIcon = runFresh(QStringList{QStringLiteral("--one=bare-icon")} + common, oursLimitMs, &bareLoad);
    std::printf("  %-25s %7.1f   (a bare QListView in the icon mode over as many rows, its layout)  %s\n",
                "bare icon view", bareIcon.value("stall", -1), bareLoad.text().constData());

    std::printf("\n(r) readdir and lstat of every entry  (m) Model::rebuild to dirListed, list and table modes,\n"
                "B/entry the resident growth while the model lives  (l)/(i)/(t) rebuild to the first frame with\n"
                "its visible items refined  (k) QListView (uniform item sizes, batched layout) over KDirModel +\n"
                "KDirSortFilterProxyModel, openUrl to the first frame after completed; B/entry of the views: the\n"
                "process's resident growth per entry at the first frame  (l2) (l) again in the process that\n"
                "showed it, with the holders of its rows kept  (k2) (k) again in the process that showed it,\n"
                "from KIO's cache; load: the load average over a minute while the runs went\n"
                "targets: l - m, i - m and t - mt <= 200; stalls <= 50; l / k < 1\n");
    return 0;
}
