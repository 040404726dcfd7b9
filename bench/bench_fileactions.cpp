// The file actions' update on a selection change against what a KIO-based
// file manager computes then (KFileItemListProperties over the same items
// and KIO::canPasteMimeData of the same clipboard data) and against the raw
// limit (an lstat of the first entry, an access of its parent and one
// decode of the clipboard's URL list); then the cost of the providers'
// application event filter on key dispatch. A plain program printing a
// table.
//
//   bench_fileactions [--size=N]
//
// On a folder of N (100,000) entries made as bench_model makes its
// folders: selections of 1, 1,000 and N entries, with an empty clipboard
// and with 10,000 copied entries on it; 100,000 synthetic key events sent
// to a widget with 0 and with 50 providers alive. The update asks the
// file-operation service whether it is there: run it on a bus that can
// start one, e.g.
//   tests/isolate --bus --servicedir build/tests/common/fakeservices -- build/bench/bench_fileactions

#include "runtime/clipboard.h"
#include "entry.h"
#include "entrylist.h"
#include "actions/fileactionsprovider.h"
#include "runtime/fops.h"
#include "vfs.h"

#include "benchfolder.h"

#include <KFileItem>
#include <KFileItemListProperties>
#include <KIO/Paste>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Marlin;

namespace {

volatile quint64 g_sink = 0;

// Nanoseconds per call: the median of five batches, each long enough to
// be measured.
double timed(const std::function<void()>& work)
{
    QElapsedTimer clock;
    int reps = 1;
    for (;;) {
        clock.start();
        for (int i = 0; i < reps; ++i)
            work();
        if (clock.nsecsElapsed() > 20000000 || reps >= (1 << 20))
            break;
        reps *= 4;
    }
    std::vector<double> batches;
    for (int b = 0; b < 5; ++b) {
        clock.start();
        for (int i = 0; i < reps; ++i)
            work();
        batches.push_back(double(clock.nsecsElapsed()) / reps);
    }
    std::sort(batches.begin(), batches.end());
    return batches[2];
}

void printRow(const char* what, double ours, double peer, double raw)
{
    std::printf("%-34s %12.1f %12.1f %12.1f %9.2f %9.1f\n", what, ours / 1000, peer / 1000,
                raw / 1000, ours / peer, ours / raw);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int size = 100000;
    for (int i = 1; i < argc; ++i) {
        if (!std::strncmp(argv[i], "--size=", 7))
            size = std::atoi(argv[i] + 7);
    }
    if (!FOps::ptr()->isAvailable()) {
        std::fprintf(stderr, "no file-operation service on this bus: the update stops early\n");
        return 1;
    }

    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path()) + "/folder";
    if (!dir.isValid() || !makeFolder(folder, size)) {
        std::fprintf(stderr, "cannot make the folder\n");
        return 1;
    }
    VFS* vfs = VFS::ptr();
    const Entry current = vfs->entry(QFile::decodeName(folder));
    EntryList all = vfs->childs(current, VFS::EntryChildFilters());
    all.sort(true);
    KFileItemList items;
    items.reserve(all.size());
    for (const Entry& entry : qAsConst(all)) {
        KFileItem item(QUrl::fromLocalFile(entry.localPath()));
        g_sink += item.isDir();
        items << item;
    }

    auto provider = std::make_unique<FileActionsProvider>();
    QClipboard* board = QGuiApplication::clipboard();
    std::printf("%d entries; times in microseconds per selection change\n", int(all.size()));
    std::printf("%-34s %12s %12s %12s %9s %9s\n", "case", "ours", "KIO", "raw", "/KIO", "/raw");
    for (const int clipboardSize : {0, 10000}) {
        if (clipboardSize)
            Clipboard::ptr()->setEntries(all.mid(0, clipboardSize), Clipboard::ClipboardCopy);
        else
            Clipboard::ptr()->clear();
        for (const int selected : {1, 1000, size}) {
            const EntryList selection = all.mid(0, selected);
            const KFileItemList selectionItems = items.mid(0, selected);
            const double ours = timed([&] { provider->updateActions(selection, current, 1); });
            const double peer = timed([&] {
                const KFileItemListProperties properties(selectionItems);
                g_sink += properties.supportsMoving() + properties.supportsDeleting()
                    + properties.supportsWriting() + properties.isLocal();
                g_sink += KIO::canPasteMimeData(board->mimeData());
            });
            const QByteArray first = QFile::encodeName(selection.constFirst().localPath());
            const double raw = timed([&] {
                struct stat st;
                g_sink += ::lstat(first.constData(), &st);
                g_sink += ::access(folder.constData(), W_OK);
                g_sink += board->mimeData()->urls().size();
            });
            char what[64];
            std::snprintf(what, sizeof what, "%d selected, clipboard %d", selected, clipboardSize);
            printRow(what, ours, peer, raw);
        }
    }
    const double decode = timed([&] { g_sink += board->mimeData()->urls().size(); });
    std::printf("one decode of the clipboard's 10,000 URLs: %.1f us\n", decode / 1000);

    // Key dispatch through the application's event filters.
    provider.reset();
    QWidget target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    const auto dispatch = [&] {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100000; ++i)
            QCoreApplication::sendEvent(&target, &press);
        return double(clock.nsecsElapsed());
    };
    const auto best = [&] {
        double result = dispatch();
        for (int i = 0; i < 4; ++i)
            result = std::min(result, dispatch());
        return result;
    };
    std::vector<std::unique_ptr<FileActionsProvider>> providers;
    const double alone = best();
    for (int i = 0; i < 50; ++i)
        providers.push_back(std::make_unique<FileActionsProvider>());
    const double crowded = best();
    std::printf("100,000 key events: %.2f ms without providers, %.2f ms with 50: +%.1f %%\n",
                alone / 1e6, crowded / 1e6, (crowded / alone - 1) * 100);
    return g_sink == 42 ? 1 : 0;
}
