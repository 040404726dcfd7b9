// The open dialog as an application gets it through the desktop's
// file-dialog library: a plain Qt host (this program links Qt only) opens
// the widget library by path, calls createFileDialog and shows the dialog
// on a large folder; against QFileDialog with its own widgets in the same
// kind of host.
//
//   bench_filedialogplugin [--dir=FOLDER] [--size=N]
//
// Each dialog runs in a process of its own (the program starts itself with
// --one=KIND), offscreen, on one folder with a warm cache. Measured: the
// time from before dlopen (for QFileDialog: before construction) until
// every entry is in the view and the view's first paint after that.
//   cold    the plug-in while the VFS service is not running, so that the
//           library activates it on the session bus;
//   warm    the plug-in with the service running;
//   qt      QFileDialog with DontUseNativeDialog, until its view's root is
//           the folder and holds every entry (its directoryLoaded comes for
//           the folder it showed before too).
// What activation adds (cold - warm) compares with the service's own
// start as bench_vfsservice prints it. -1 stands for past two minutes.
// Run it under dbus-run-session with the build tree's services, e.g.
//   tests/isolate --bus --servicedir $PWD/build/dbus-services -- build/bench/bench_filedialogplugin

#include "benchfolder.h"
#include "wrenfiledialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <memory>

namespace {

const char vfsService[] = "kavolinux.marlin.vfs";

// The time of clock at the first paint of viewport once ready() holds;
// -1 after two minutes. Looks every few milliseconds and asks for a paint
// once ready, so that readiness without a change of the view is seen too.
qint64 firstFrame(const std::function<QWidget*()>& viewport, const std::function<bool()>& ready,
                  const QElapsedTimer& clock)
{
    struct Filter : QObject
    {
        std::function<bool()> ready;
        const QElapsedTimer* clock = nullptr;
        QEventLoop* loop = nullptr;
        qint64 result = -1;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && result < 0 && ready()) {
                result = clock->elapsed();
                QTimer::singleShot(0, loop, &QEventLoop::quit);
            }
            return false;
        }
    };
    QEventLoop loop;
    Filter filter;
    filter.ready = ready;
    filter.clock = &clock;
    filter.loop = &loop;
    QPointer<QWidget> watched;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* current = viewport();
        if (current != watched) {
            if (watched)
                watched->removeEventFilter(&filter);
            watched = current;
            if (current)
                current->installEventFilter(&filter);
        }
        if (current && ready())
            current->update();
    });
    poll.start(5);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    if (watched)
        watched->removeEventFilter(&filter);
    return filter.result;
}

// The item view of the plug-in's folder panel, found as a host finds it.
QAbstractItemView* folderView(QWidget* dialog)
{
    for (QWidget* widget : dialog->findChildren<QWidget*>()) {
        if (qstrcmp(widget->metaObject()->className(), "Marlin::FolderWidget") != 0)
            continue;
        for (QAbstractItemView* view : widget->findChildren<QAbstractItemView*>()) {
            if (!qobject_cast<QHeaderView*>(view) && !view->isHidden() && view->model())
                return view;
        }
    }
    return nullptr;
}

int runPlugin(const QString& folder, int size)
{
    QElapsedTimer clock;
    clock.start();
    void* library = dlopen(MARLIN_GUI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return 2;
    auto create = reinterpret_cast<LibWrenFileDialog::CreateFileDialogFunction>(
        dlsym(library, "createFileDialog"));
    QWidget host;
    std::unique_ptr<LibWrenFileDialog::IFileDialog> file(create(&host));
    file->setDirectory(folder);
    file->setViewMode(1);
    QDialog* dialog = host.findChild<QDialog*>();
    dialog->resize(800, 600);
    file->show(Qt::Dialog, Qt::NonModal, nullptr);
    file->setVisible(true);
    const qint64 elapsed = firstFrame(
        [dialog]() -> QWidget* {
            QAbstractItemView* view = folderView(dialog);
            return view ? view->viewport() : nullptr;
        },
        [dialog, size] {
            QAbstractItemView* view = folderView(dialog);
            return view && view->model()->rowCount() >= size;
        },
        clock);
    std::printf("%lld\n", static_cast<long long>(elapsed));
    return elapsed < 0 ? 1 : 0;
}

int runQt(const QString& folder, int size)
{
    QElapsedTimer clock;
    clock.start();
    QFileDialog dialog(nullptr, QString(), folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::List);
    dialog.resize(800, 600);
    dialog.show();
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    // Its model reports each folder it loads, the one it showed before
    // too: ready once the view's root is the folder and holds every row.
    const QString wanted = QDir(folder).canonicalPath();
    const qint64 elapsed = firstFrame([view] { return view->viewport(); },
                                      [view, wanted, size] {
                                          const auto* model =
                                              qobject_cast<const QFileSystemModel*>(view->model());
                                          const QModelIndex root = view->rootIndex();
                                          return model && root.isValid()
                                              && QDir(model->filePath(root)).canonicalPath() == wanted
                                              && model->rowCount(root) >= size;
                                      },
                                      clock);
    std::printf("%lld\n", static_cast<long long>(elapsed));
    return elapsed < 0 ? 1 : 0;
}

bool serviceRunning()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QLatin1String(vfsService)).value();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    QList<int> sizes{10000, 100000};
    QString one;
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--dir=")))
            folder = argument.mid(6);
        else if (argument.startsWith(QLatin1String("--size=")))
            sizes = {argument.mid(7).toInt()};
        else if (argument.startsWith(QLatin1String("--one=")))
            one = argument.mid(6);
    }
    if (one == QLatin1String("plugin"))
        return runPlugin(folder, sizes.first());
    if (one == QLatin1String("qt"))
        return runQt(folder, sizes.first());

    QTemporaryDir scratch;
    std::printf("%-8s %10s %10s %10s %12s %12s\n", "entries", "cold ms", "warm ms", "qt ms",
                "warm/qt", "cold-warm ms");
    for (int size : qAsConst(sizes)) {
        QString path = folder;
        if (path.isEmpty()) {
            path = scratch.path() + QStringLiteral("/f%1").arg(size);
            if (!makeFolder(QFile::encodeName(path), size)) {
                std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
                return 1;
            }
        }
        // QFileDialog leaves out dangling links, as QDir does by default.
        const int qtRows = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
        const auto child = [&](const char* kind) {
            QProcess process;
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const int rows = qstrcmp(kind, "qt") == 0 ? qtRows : size;
            process.start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--dir=") + path, QStringLiteral("--size=%1").arg(rows),
                           QStringLiteral("--one=") + QLatin1String(kind)});
            process.waitForFinished(300000);
            return process.readAllStandardOutput().trimmed().toLongLong();
        };
        // The service quits once idle; cold only once it has gone.
        QElapsedTimer idle;
        idle.start();
        while (serviceRunning() && idle.elapsed() < 90000)
            QThread::msleep(200);
        qint64 cold = -1;
        if (!serviceRunning())
            cold = child("plugin");
        else
            std::fprintf(stderr, "%s is running: no cold start measured\n", vfsService);
        const qint64 warm = child("plugin");
        const qint64 qt = child("qt");
        std::printf("%-8d %10lld %10lld %10lld %12.2f %12lld\n", size, static_cast<long long>(cold),
                    static_cast<long long>(warm), static_cast<long long>(qt),
                    warm > 0 && qt > 0 ? double(warm) / qt : -1.0,
                    cold >= 0 && warm >= 0 ? static_cast<long long>(cold - warm) : -1LL);
        std::fflush(stdout);
    }
    return 0;
}
