// The name filter of a panel on a large folder; a plain program printing a
// table.
//
//   bench_filter [--entries=N] [--runs=N]
//
// Offscreen, a temporary folder of 100,000 entries (a tenth named
// "report-…", a tenth "Old_Report-…", a twentieth folders, the rest other
// files), shown in a filterable folder panel: the filter "*report*" applied
// through the bar and cleared again, each until the model holds its rows
// again: time per apply and per clear, folders filtered as well. Against KIO's KDirModel behind a
// KDirSortFilterProxyModel with setFilterWildcard on the same folder (what
// a KIO program shows), and the raw limit: fnmatch with FNM_CASEFOLD over
// the names in memory. Run it under dbus-run-session: KIO talks to the
// session bus.

#include "places/filefilterwidget.h"
#include "places/filterablefolderwidget.h"
#include "models/model.h"
#include "vfs.h"

#include <KDirLister>
#include <KDirModel>
#include <KDirSortFilterProxyModel>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Marlin;

namespace {

int entries = 100000;
int runs = 5;

std::vector<std::string> makeFolder(const QByteArray& folder)
{
    std::vector<std::string> names;
    ::mkdir(folder.constData(), 0755);
    const int dirFd = ::open(folder.constData(), O_DIRECTORY | O_RDONLY);
    char name[64];
    for (int i = 0; i < entries; ++i) {
        if (i % 20 == 0)
            std::snprintf(name, sizeof name, "dir-%07d", i);
        else if (i % 10 == 3)
            std::snprintf(name, sizeof name, "report-%07d.txt", i);
        else if (i % 10 == 7)
            std::snprintf(name, sizeof name, "Old_Report-%07d.odt", i);
        else
            std::snprintf(name, sizeof name, "file-%07d.txt", i);
        if (i % 20 == 0) {
            ::mkdirat(dirFd, name, 0755);
        } else {
            const int fd = ::openat(dirFd, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ::close(fd);
        }
        names.emplace_back(name);
    }
    ::close(dirFd);
    return names;
}

// Waits for the model to hold its rows again after work that rebuilds it.
template<typename Work>
double millisUntilListed(Model* model, Work work)
{
    QEventLoop loop;
    const auto connection = QObject::connect(model, &Model::dirListed, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    work();
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--entries=", 10) == 0)
            entries = std::atoi(argv[i] + 10);
        else if (std::strncmp(argv[i], "--runs=", 7) == 0)
            runs = std::atoi(argv[i] + 7);
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("big"));
    const std::vector<std::string> names = makeFolder(QFile::encodeName(folder));

    // The raw limit.
    QElapsedTimer timer;
    timer.start();
    int rawRows = 0;
    for (int run = 0; run < runs; ++run) {
        rawRows = 0;
        for (const std::string& name : names)
            rawRows += fnmatch("*report*", name.c_str(), FNM_CASEFOLD) == 0 ? 1 : 0;
    }
    const double rawApply = double(timer.nsecsElapsed()) / 1e6 / runs;

    // The panel.
    FilterableFolderWidget panel(ModelFilter::AllEntries, nullptr);
    panel.resize(800, 600);
    panel.show();
    Model* model = panel.model();
    millisUntilListed(model, [&] { panel.setCurrent(VFS::ptr()->entry(folder)); });
    const int allRows = model->rowCount();
    panel.fileFilterWidget()->lineEdit()->setText(QStringLiteral("*report*"));
    // Folders too, as the proxy model filters them.
    panel.fileFilterWidget()->filesOnlyBox()->setChecked(false);
    double ourApply = 0;
    double ourClear = 0;
    int ourRows = 0;
    for (int run = 0; run < runs; ++run) {
        ourApply += millisUntilListed(model, [&] { panel.setFilteringEnabled(true); });
        ourRows = model->rowCount();
        ourClear += millisUntilListed(model, [&] { panel.setFilteringEnabled(false); });
    }
    ourApply /= runs;
    ourClear /= runs;

    // KIO.
    KDirModel kioModel;
    KDirSortFilterProxyModel proxy;
    proxy.setSourceModel(&kioModel);
    proxy.sort(KDirModel::Name, Qt::AscendingOrder);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    {
        QEventLoop loop;
        QObject::connect(kioModel.dirLister(), qOverload<>(&KCoreDirLister::completed), &loop,
                         &QEventLoop::quit);
        kioModel.dirLister()->openUrl(QUrl::fromLocalFile(folder));
        loop.exec();
    }
    double kioApply = 0;
    double kioClear = 0;
    int kioRows = 0;
    for (int run = 0; run < runs; ++run) {
        timer.restart();
        proxy.setFilterWildcard(QStringLiteral("*report*"));
        kioRows = proxy.rowCount();
        kioApply += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        proxy.setFilterWildcard(QString());
        proxy.rowCount();
        kioClear += double(timer.nsecsElapsed()) / 1e6;
    }
    kioApply /= runs;
    kioClear /= runs;

    std::printf("bench_filter: %d entries, %d runs; rows: all %d, filtered ours %d, KIO %d, fnmatch %d\n",
                entries, runs, allRows, ourRows, kioRows, rawRows);
    std::printf("%-44s %10s %10s %12s %12s\n", "", "apply ms", "clear ms", "apply/raw", "apply/KIO");
    std::printf("%-44s %10.2f %10.2f %12.1f %12.2f\n", "FilterableFolderWidget (Model + ModelFilter)",
                ourApply, ourClear, ourApply / rawApply, ourApply / kioApply);
    std::printf("%-44s %10.2f %10.2f %12.1f %12.2f\n", "KDirModel + KDirSortFilterProxyModel", kioApply,
                kioClear, kioApply / rawApply, 1.0);
    std::printf("%-44s %10.2f %10s %12.1f %12s\n", "fnmatch over the names (raw limit)", rawApply, "-", 1.0,
                "-");
    return 0;
}
