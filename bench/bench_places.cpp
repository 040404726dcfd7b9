// The categorized places panel with 10, 100 and 1,000 favourites against
// KIO's KFilePlacesView over KFilePlacesModel with the same folders as
// bookmarks, and against the raw limit, a QListView over a
// QStandardItemModel with as many rows; a plain program printing a table.
//
//   bench_places            runs every size, each in a process of its own
//   bench_places --size=N   one size, one line of figures
//
// Offscreen, on the session bus the test library's fake VFS service joins
// (run it under dbus-run-session). Per panel: the time from construction to
// the first painted frame that shows every place, one full repaint of the
// viewport, one rebuild after a change with the repaint that follows, and
// the heap bytes the panel keeps per place.

#include "places/categorizedplaceswidget.h"
#include "places/categorizedsortfilterproxymodel.h"
#include "fakevfsservice.h"
#include "favoriteplace.h"
#include "vfs.h"

#include <KFilePlacesModel>
#include <KFilePlacesView>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QProcess>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

// Bytes handed out from malloc's arenas. Large blocks that malloc maps on their own are counted in
// another field and do not show here.
size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// runSize prints these four in this order and main reads them back by position, so a new field
// means changing both.
struct Figures
{
    double firstFrameMs = 0;
    double repaintMs = 0;
    double rebuildMs = 0;
    double bytesPerPlace = 0;
};

// Counts the viewport's paints; the first one after ready() holds is the
// first frame.
class PaintWatch : public QObject
{
public:
    // Asked at each paint until it has held once; after that painted stays true.
    std::function<bool()> ready;
    bool painted = false;

    // Returning false lets the viewport go on to handle the paint itself; the filter only looks
    // on.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted && ready())
            painted = true;
        return false;
    }
};

// repaint() paints at once, where update() calls would be merged into one paint, so all 20 runs
// count: 40 ms in total gives 2 ms.
double repaintMs(QWidget* viewport)
{
    const int runs = 20;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < runs; ++i)
        viewport->repaint();
    return timer.nsecsElapsed() / 1e6 / runs;
}

// The caller starts since before it builds the view, so the time includes construction. The false
// returned after two minutes without a fitting paint makes runSize give up.
template<typename View>
bool firstFrame(View* view, const std::function<bool()>& ready, Figures* figures,
                const QElapsedTimer& since)
{
    PaintWatch watch;
    watch.ready = ready;
    view->viewport()->installEventFilter(&watch);
    view->resize(260, 900);
    view->show();
    // Runs the event loop, which delivers the show and paint events, and looks at the flag between
    // rounds, so the paint that set it is finished when the time is taken.
    const bool ok = QTest::qWaitFor([&] { return watch.painted; }, 120000);
    figures->firstFrameMs = since.nsecsElapsed() / 1e6;
    view->viewport()->removeEventFilter(&watch);
    return ok;
}

// Measures the three panels in turn, each in a block of its own, so that one is destroyed before
// the next one's heap baseline is taken. Prints one line of twelve numbers; a return of 1 tells
// the parent that the size failed.
int runSize(int size)
{
    QTemporaryDir dir;
    Marlin::FavoritePlaceList favorites;
    QByteArray bookmarks = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel>\n";
    for (int i = 0; i < size; ++i) {
        // Padded to four digits: 7 gives folder0007, and with 1,000 places the last is folder0999.
        const QString path = dir.filePath(QStringLiteral("folder%1").arg(i, 4, 10, QLatin1Char('0')));
        QDir().mkpath(path);
        favorites.append(Marlin::FavoritePlace(1000 + i, QFileInfo(path).fileName(), path));
        bookmarks += "<bookmark href=\"" + QUrl::fromLocalFile(path).toEncoded()
            + "\"><title>" + QFileInfo(path).fileName().toUtf8() + "</title></bookmark>\n";
    }
    bookmarks += "</xbel>\n";
    // KFilePlacesModel reads its bookmarks from the data folder.
    QFile xbel(QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("user-places.xbel")));
    // WriteOnly replaces a file that is already there, which is why the parent process gives each
    // child a temporary XDG_DATA_HOME. The file must be complete before KFilePlacesModel is
    // constructed below.
    if (!xbel.open(QIODevice::WriteOnly) || xbel.write(bookmarks) != bookmarks.size())
        return 1;
    xbel.close();

    MarlinTest::FakeVfsService service;
    MarlinTest::setPanelPlaces(service, dir.filePath(QStringLiteral("folder0000")),
                               dir.filePath(QStringLiteral("folder0001")));
    // The answer is set before the service starts, so the first request already finds the full
    // list of favourites.
    service.setReply(QStringLiteral("FavoritePlacesManager"), QStringLiteral("favoritePlaces"),
                     {QVariant::fromValue(favorites)});
    if (!service.start() || !Marlin::VFS::ptr())
        return 1;

    Figures ours;
    {
        // VFS::ptr() has been called by now, so what that first call allocated is not charged to
        // the panel.
        const size_t before = heapInUse();
        QElapsedTimer since;
        since.start();
        auto panel = std::make_unique<Marlin::CategorizedPlacesWidget>();
        Marlin::CategorizedSortFilterProxyModel* model = panel->placesModel();
        // The last favourite, index 9 of 10, stands for the whole list: the frame counts once the
        // model has an index for it.
        const Marlin::Entry last = Marlin::VFS::ptr()->childs(
            Marlin::VFS::ptr()->favoritesEntry(), Marlin::VFS::EntryChildFilters()).value(size - 1);
        if (!firstFrame(panel.get(), [&] { return model->indexOfEntry(last).isValid(); }, &ours,
                        since))
            return 1;
        // Read right after the first frame, before the repaints and the rebuild can allocate more.
        ours.bytesPerPlace = double(heapInUse() - before) / size;
        ours.repaintMs = repaintMs(panel->viewport());
        QElapsedTimer timer;
        timer.start();
        model->reselectEntries(panel.get());
        // Painting directly puts the paint inside the measured time instead of leaving it to a
        // later event.
        panel->viewport()->repaint();
        ours.rebuildMs = timer.nsecsElapsed() / 1e6;
    }

    Figures kio;
    {
        const size_t before = heapInUse();
        QElapsedTimer since;
        since.start();
        // The model is declared before the view, so the view is destroyed first and never points
        // at a dead model.
        auto model = std::make_unique<KFilePlacesModel>();
        auto view = std::make_unique<KFilePlacesView>();
        view->setModel(model.get());
        const int wanted = size;
        // At least as many rows, not exactly as many, because the model can list places of its own
        // beside the bookmarks.
        if (!firstFrame(view.get(), [&] { return model->rowCount() >= wanted; }, &kio, since))
            return 1;
        kio.bytesPerPlace = double(heapInUse() - before) / size;
        kio.repaintMs = repaintMs(view->viewport());
        QElapsedTimer timer;
        timer.start();
        // Adding a real place makes the model and its view take in a change, the counterpart of
        // reselectEntries above.
        model->addPlace(QStringLiteral("extra"), QUrl::fromLocalFile(dir.path()));
        view->viewport()->repaint();
        kio.rebuildMs = timer.nsecsElapsed() / 1e6;
    }

    Figures raw;
    {
        const size_t before = heapInUse();
        QElapsedTimer since;
        since.start();
        auto model = std::make_unique<QStandardItemModel>();
        const QIcon icon = QIcon::fromTheme(QStringLiteral("folder"));
        // The model takes ownership of each item, so nothing is deleted here.
        for (int i = 0; i < size; ++i)
            model->appendRow(new QStandardItem(icon, favorites.at(i).m_name));
        QListView view;
        view.setModel(model.get());
        // The rows are all in the model before the view is shown, so the first paint of any kind
        // counts.
        if (!firstFrame(&view, [] { return true; }, &raw, since))
            return 1;
        raw.bytesPerPlace = double(heapInUse() - before) / size;
        raw.repaintMs = repaintMs(view.viewport());
        QElapsedTimer timer;
        timer.start();
        // No row changes; the pair of signals makes the view lay its items out again, as after a
        // rebuild.
        Q_EMIT model->layoutAboutToBeChanged();
        Q_EMIT model->layoutChanged();
        view.viewport()->repaint();
        raw.rebuildMs = timer.nsecsElapsed() / 1e6;
    }

    for (const Figures& f : {ours, kio, raw})
        std::printf("%.3f %.3f %.3f %.1f ", f.firstFrameMs, f.repaintMs, f.rebuildMs,
                    f.bytesPerPlace);
    std::printf("\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrncmp(argv[i], "--size=", 7) == 0) {
            // Must precede the QApplication, which picks its platform plugin when it is
            // constructed.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QApplication app(argc, argv);
            return runSize(QByteArray(argv[i] + 7).toInt());
        }
    }

    QCoreApplication app(argc, argv);
    std::printf("places  panel        first frame ms   repaint ms   rebuild ms   bytes/place"
                "   (ratios to KIO, to the raw list)\n");
    for (int size : {10, 100, 1000}) {
        // Declared before the child process, so the folder is removed only after the QProcess is
        // gone; destroying that kills a child still running after the ten minutes.
        QTemporaryDir data;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--size=%1").arg(size)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::printf("%5d  failed\n", size);
            continue;
        }
        // Takes the last line alone, so that anything printed to standard output earlier does not
        // disturb the figures.
        const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
        const QList<QByteArray> v = lines.constLast().simplified().split(' ');
        if (v.size() < 12) {
            std::printf("%5d  no figures\n", size);
            continue;
        }
        const char* names[] = {"categorized", "KIO places", "raw list"};
        for (int k = 0; k < 3; ++k) {
            std::printf("%5d  %-11s", size, names[k]);
            // Panel k owns the four numbers from k * 4 on: KIO's repaint time is v[5], the raw
            // list's rebuild time v[10].
            for (int m = 0; m < 4; ++m) {
                const double value = v.at(k * 4 + m).toDouble();
                std::printf("  %9.2f", value);
                // Only the categorized panel gets ratios: 6 ms against KIO's 3 ms and the raw
                // list's 2 ms prints (2.00, 3.00).
                if (k == 0)
                    std::printf(" (%.2f, %.2f)", value / v.at(4 + m).toDouble(),
                                value / v.at(8 + m).toDouble());
            }
            std::printf("\n");
        }
    }
    return 0;
}
