// Window tabs on many folders; a plain program printing a table.
//
//   bench_tabs [--tabs=N] [--entries=N]
//
// Offscreen, 20 tabs, each on a folder of its own of 1,000 entries (see
// benchfolder.h): the time until every tab's folder is listed and its tab
// painted, and the resident bytes each tab adds once malloc_trim has given
// back what is free. Against 20 KDirOperator widgets in a QTabWidget on the
// same folders (what a KIO program shows), and the raw limit: readdir and
// lstat of the folders. Run it under dbus-run-session: KIO talks to the
// session bus.

#include "benchfolder.h"

#include "places/filterablefolderwidget.h"
#include "vfs.h"
#include "places/viewcontainer.h"
#include "places/viewstabwidget.h"

#include <KDirLister>
#include <KDirOperator>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;

namespace {

int tabs = 20;
int entries = 1000;

long residentBytes()
{
    QCoreApplication::processEvents();
    malloc_trim(0);
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

double rawMillis(const QStringList& folders)
{
    QElapsedTimer timer;
    timer.start();
    long seen = 0;
    for (const QString& folder : folders) {
        DIR* dir = ::opendir(QFile::encodeName(folder).constData());
        if (!dir)
            continue;
        struct stat st;
        while (dirent* e = ::readdir(dir))
            seen += ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 1 : 0;
        ::closedir(dir);
    }
    if (seen < long(folders.size()) * entries)
        std::fprintf(stderr, "bench_tabs: only %ld entries seen\n", seen);
    return double(timer.nsecsElapsed()) / 1e6;
}

// The time until the folder is listed in a new tab and the tab painted.
double ourTab(ViewsTabWidget& window, const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    auto* c = new ViewContainer;
    QEventLoop loop;
    const Entry entry = VFS::ptr()->entry(folder);
    QObject::connect(c->currentFolderWidget(), &FolderWidget::dirListed, &loop, [&](const Entry& e) {
        if (e == entry)
            loop.quit();
    });
    c->setCurrent(entry);
    window.addViewContainer(c);
    loop.exec();
    window.repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

double kioTab(QTabWidget& window, const QString& folder)
{
    QElapsedTimer timer;
    timer.start();
    auto* op = new KDirOperator;
    // A view of its own, as a file dialog makes it; the folder is listed
    // from setUrl on.
    op->setView(KFile::Detail);
    QEventLoop loop;
    // The lister starts later: wait for its items, not for it to be idle.
    QObject::connect(op->dirLister(), qOverload<>(&KCoreDirLister::completed), &loop, [&] {
        if (op->dirLister()->items().size() >= entries)
            loop.quit();
    });
    window.setCurrentIndex(window.addTab(op, folder));
    op->setUrl(QUrl::fromLocalFile(folder), true);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    if (op->dirLister()->items().size() < entries)
        loop.exec();
    if (op->dirLister()->items().size() < entries)
        std::fprintf(stderr, "bench_tabs: KIO lists %d of %d\n", int(op->dirLister()->items().size()), entries);
    window.repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--tabs=", 7) == 0)
            tabs = std::atoi(argv[i] + 7);
        else if (std::strncmp(argv[i], "--entries=", 10) == 0)
            entries = std::atoi(argv[i] + 10);
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QStringList folders;
    // One more folder each side warms up what the first tab loads once.
    for (int i = 0; i <= tabs; ++i) {
        const QString folder = dir.filePath(QStringLiteral("folder-%1").arg(i));
        if (!makeFolder(QFile::encodeName(folder), entries)) {
            std::fprintf(stderr, "bench_tabs: cannot make %s\n", qPrintable(folder));
            return 1;
        }
        folders << folder;
    }
    const QString warm = folders.takeLast();
    rawMillis(folders);
    const double raw = rawMillis(folders);

    double ours = 0;
    long ourBytes = 0;
    {
        ViewsTabWidget window;
        window.resize(1000, 700);
        window.show();
        ourTab(window, warm);
        const long before = residentBytes();
        for (const QString& folder : qAsConst(folders))
            ours += ourTab(window, folder);
        ourBytes = (residentBytes() - before) / tabs;
    }

    double kio = 0;
    long kioBytes = 0;
    {
        QTabWidget window;
        window.resize(1000, 700);
        window.show();
        kioTab(window, warm);
        const long before = residentBytes();
        for (const QString& folder : qAsConst(folders))
            kio += kioTab(window, folder);
        kioBytes = (residentBytes() - before) / tabs;
    }

    std::printf("%d tabs of %d entries        ms/tab   bytes/tab   time ratio   bytes ratio\n", tabs, entries);
    std::printf("raw: readdir + lstat         %7.2f           -         1.00             -\n", raw / tabs);
    std::printf("ViewsTabWidget               %7.2f  %10ld   %10.2f          1.00\n", ours / tabs, ourBytes,
                ours / raw);
    std::printf("KDirOperator in QTabWidget   %7.2f  %10ld   %10.2f   %11.2f\n", kio / tabs, kioBytes, kio / raw,
                ourBytes > 0 ? double(kioBytes) / double(ourBytes) : 0.0);
    std::printf("ours / KIO: time %.2f, bytes %.2f\n", ours / kio,
                kioBytes > 0 ? double(ourBytes) / double(kioBytes) : 0.0);
    return 0;
}
