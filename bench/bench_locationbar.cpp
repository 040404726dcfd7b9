// The location bar's two faces on deep folders; a plain program printing a
// table.
//
//   bench_locationbar [--runs=N]
//
// Offscreen, on folders of one-letter names in a temporary folder:
//   (a) the path buttons set to a folder 10, 50 and 200 levels deep and laid
//       out at three widths: time per change, alternating between the folder
//       and its parent, each change laid out before the next. Against
//       KUrlNavigator::setLocationUrl on the same folders (the bar a KIO
//       program shows) and the raw limit: a row of as many reused
//       QToolButtons given new texts and laid out again.
//   (b) 10,000 entry-watcher notifications into an address line that has
//       visited 1,000 folders: time per notification, for notices of files
//       in the current folder and of visited folders, against one stat of
//       the current folder. Run it under dbus-run-session: KIO talks to the
//       session bus.

#include "entry.h"
#include "places/entrycombobox.h"
#include "mounting/entrywatcher.h"
#include "places/navigation.h"
#include "places/pathbuttonsbar.h"
#include "vfs.h"

#include <KUrlNavigator>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>

using namespace Marlin;

namespace {

int runs = 200;

// Lays out what the change asked for.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

double microsPer(int count, const std::function<void(int)>& step)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        step(i);
    return double(timer.nsecsElapsed()) / 1000.0 / count;
}

QString deepFolder(const QString& root, int depth)
{
    QString path = root;
    for (int i = 0; i < depth; ++i)
        path += QStringLiteral("/d");
    QDir().mkpath(path);
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::atoi(argv[i] + 7);
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    VFS* vfs = VFS::ptr();

    std::printf("(a) path buttons, time per change (us), %d changes\n", runs);
    std::printf("%6s %6s %10s %12s %10s %10s %10s\n", "depth", "width", "marlin", "KUrlNavig.",
                "raw", "m/KUrlNav", "m/raw");
    for (int depth : {10, 50, 200}) {
        const QString deep = deepFolder(root, depth);
        const QString parent = QFileInfo(deep).path();
        const Entry entries[2] = {vfs->entry(deep), vfs->entry(parent)};
        const QUrl urls[2] = {QUrl::fromLocalFile(deep), QUrl::fromLocalFile(parent)};
        for (int width : {300, 800, 2000}) {
            QWidget window;
            window.resize(width, 40);
            Navigation navigation(&window);
            navigation.setCurrent(entries[0]);
            auto* bar = new PathButtonsBar(&navigation, &window);
            bar->resize(width, 30);
            window.show();
            settle();
            const double marlin = microsPer(runs, [&](int i) {
                bar->slotCurrentChanged(entries[(i + 1) % 2]);
                settle();
            });

            QWidget kioWindow;
            kioWindow.resize(width, 40);
            auto* kio = new KUrlNavigator(nullptr, urls[0], &kioWindow);
            kio->resize(width, 30);
            kioWindow.show();
            settle();
            const double kurl = microsPer(runs, [&](int i) {
                kio->setLocationUrl(urls[(i + 1) % 2]);
                settle();
            });

            // As many buttons as the bar has, reused, new texts each time.
            QWidget rawWindow;
            rawWindow.resize(width, 40);
            auto* layout = new QHBoxLayout(&rawWindow);
            QList<QToolButton*> buttons;
            for (int b = 0; b < depth + 8; ++b) {
                auto* button = new QToolButton;
                button->setAutoRaise(true);
                layout->addWidget(button);
                buttons << button;
            }
            rawWindow.show();
            settle();
            const QString texts[2] = {QStringLiteral("d"), QStringLiteral("e")};
            const double raw = microsPer(runs, [&](int i) {
                for (QToolButton* button : qAsConst(buttons))
                    button->setText(texts[i % 2]);
                settle();
            });
            std::printf("%6d %6d %10.1f %12.1f %10.1f %10.2f %10.2f\n", depth, width, marlin,
                        kurl, raw, marlin / kurl, marlin / raw);
        }
    }

    // (b): the address line with 1,000 visited folders.
    QWidget window;
    Navigation navigation(&window);
    auto* combo = new EntryComboBox(&navigation, &window);
    QList<Entry> visited;
    for (int i = 0; i < 1000; ++i) {
        const QString path = root + QStringLiteral("/v/%1").arg(i);
        QDir().mkpath(path);
        visited << vfs->entry(path);
        navigation.setCurrent(visited.last());
    }
    QList<Entry> files;
    const QString current = visited.last().localPath();
    for (int i = 0; i < 100; ++i) {
        QFile file(current + QStringLiteral("/f%1").arg(i));
        file.open(QIODevice::WriteOnly);
        files << vfs->entry(file.fileName());
    }
    EntryWatcher* watcher = vfs->entryWatcher();
    const int notices = 10000;
    const double ofFiles = microsPer(notices, [&](int i) { Q_EMIT watcher->entryChanged(files.at(i % 100)); });
    const double ofFolders =
        microsPer(notices, [&](int i) { Q_EMIT watcher->entryChanged(visited.at(i % 1000)); });
    const QByteArray local = QFile::encodeName(current);
    struct stat st;
    const double statTime = microsPer(notices, [&](int) { ::stat(local.constData(), &st); });
    std::printf("\n(b) address line with %d items, time per notification (us), %d notices\n",
                combo->count(), notices);
    std::printf("%-22s %10s %10s %10s\n", "notice of", "marlin", "stat", "m/stat");
    std::printf("%-22s %10.2f %10.2f %10.2f\n", "a file in the folder", ofFiles, statTime,
                ofFiles / statTime);
    std::printf("%-22s %10.2f %10.2f %10.2f\n", "a visited folder", ofFolders, statTime,
                ofFolders / statTime);
    return 0;
}
