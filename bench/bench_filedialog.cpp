// The open dialog on a large folder against QFileDialog's own widgets and
// KIO's KFileWidget, the dialogs a user would otherwise get; a plain
// program printing a table.
//
//   bench_filedialog [--dir=FOLDER] [--size=N]
//
// Each dialog runs in a process of its own (the program starts itself with
// --one=KIND:VIEW), offscreen, on one folder with a warm cache made like
// bench_childs' folders. Measured: the time from construction until every
// entry is in the view and the view's first paint after that has been
// delivered, and the resident bytes per entry after malloc_trim, against
// the process before the dialog was made.
//   marlin  FileDialog until its folder model reported the listing;
//   qt      QFileDialog with DontUseNativeDialog until directoryLoaded;
//   kio     KFileWidget until its lister completed.
// -1 stands for a dialog past the limit of two minutes, or for no ratio.
// Views: "list" and "table" (QFileDialog's Detail, KIO's Detail).
// Run it under dbus-run-session: the VFS and KIO use the session bus.

#include "benchfolder.h"
#include "dialogs/filedialog.h"
#include "dialogs/filedialog_p.h"
#include "views/folderwidget.h"
#include "models/model.h"
#include "vfs.h"

#include <KDirLister>
#include <KDirOperator>
#include <KFileWidget>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace {

long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * ::sysconf(_SC_PAGESIZE);
}

// Waits for ready() and then for a paint of the viewport; the elapsed time
// of clock at that paint, or -1 after two minutes.
class FirstFrame : public QObject
{
public:
    qint64 wait(QWidget* viewport, const QElapsedTimer& clock)
    {
        m_viewport = viewport;
        m_clock = &clock;
        viewport->installEventFilter(this);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &m_loop, &QEventLoop::quit);
        limit.start(120000);
        if (m_result < 0) {
            ready = ready ? ready : [] { return true; };
            m_loop.exec();
        }
        if (m_viewport)
            m_viewport->removeEventFilter(this);
        return m_result;
    }
    void readyChanged()
    {
        if (m_viewport)
            m_viewport->update();
    }

    std::function<bool()> ready;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_viewport && event->type() == QEvent::Paint && m_result < 0 && ready
            && ready()) {
            m_result = m_clock->elapsed();
            QTimer::singleShot(0, &m_loop, &QEventLoop::quit);
        }
        return false;
    }

private:
    QPointer<QWidget> m_viewport;
    const QElapsedTimer* m_clock = nullptr;
    QEventLoop m_loop;
    qint64 m_result = -1;
};

int runOne(const QString& kind, bool table, const QString& folder, int size)
{
    ::malloc_trim(0);
    const long before = residentBytes();
    QElapsedTimer clock;
    FirstFrame frame;
    qint64 elapsed = -1;
    std::unique_ptr<QWidget> keep;
    clock.start();
    if (kind == QLatin1String("marlin")) {
        auto* dialog = new Marlin::FileDialog(nullptr, QString(),
                                              Marlin::VFS::ptr()->entry(folder),
                                              Marlin::FileDialog::OpenMode, {},
                                              Marlin::ModelFilter::EntryFilters());
        keep.reset(dialog);
        // The saved folder state comes back from a zero timer; the view
        // asked for comes after it.
        QCoreApplication::processEvents();
        dialog->setViewMode(table ? 8 : 16);
        Marlin::FolderWidget* widget = Marlin::FileDialogPrivate::get(dialog)->folderWidget;
        bool listed = false;
        QObject::connect(widget, &Marlin::FolderWidget::dirListed, &frame, [&] {
            listed = true;
            frame.readyChanged();
        });
        frame.ready = [&] { return listed && widget->model()->rowCount() >= size; };
        dialog->resize(800, 600);
        dialog->show();
        elapsed = frame.wait(widget->itemView()->viewport(), clock);
    } else if (kind == QLatin1String("qt")) {
        auto* dialog = new QFileDialog(nullptr, QString(), folder);
        keep.reset(dialog);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setViewMode(table ? QFileDialog::Detail : QFileDialog::List);
        bool loaded = false;
        auto* model = dialog->findChild<QFileSystemModel*>();
        QObject::connect(model, &QFileSystemModel::directoryLoaded, &frame, [&] {
            loaded = true;
            frame.readyChanged();
        });
        frame.ready = [&] { return loaded; };
        dialog->resize(800, 600);
        dialog->show();
        QAbstractItemView* view = table ? static_cast<QAbstractItemView*>(
                                              dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
                                        : dialog->findChild<QListView*>(QStringLiteral("listView"));
        elapsed = frame.wait(view->viewport(), clock);
    } else {
        auto* widget = new KFileWidget(QUrl::fromLocalFile(folder));
        keep.reset(widget);
        widget->setMode(KFile::File | KFile::ExistingOnly);
        widget->dirOperator()->setViewMode(table ? KFile::Detail : KFile::Simple);
        bool completed = false;
        QObject::connect(widget->dirOperator()->dirLister(),
                         QOverload<>::of(&KCoreDirLister::completed), &frame, [&] {
                             completed = true;
                             frame.readyChanged();
                         });
        frame.ready = [&] { return completed; };
        widget->resize(800, 600);
        widget->show();
        elapsed = frame.wait(widget->dirOperator()->view()->viewport(), clock);
    }
    ::malloc_trim(0);
    const long after = residentBytes();
    std::printf("%lld %ld\n", static_cast<long long>(elapsed), (after - before) / qMax(1, size));
    std::fflush(stdout);
    return elapsed < 0 ? 1 : 0;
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
    if (!one.isEmpty()) {
        const QStringList parts = one.split(QLatin1Char(':'));
        return runOne(parts.value(0), parts.value(1) == QLatin1String("table"), folder,
                      sizes.first());
    }

    QTemporaryDir scratch;
    std::printf("%-8s %-6s %8s %10s %10s %10s %8s %8s %8s\n", "entries", "view", "", "marlin ms",
                "qt ms", "kio ms", "B/m", "B/qt", "B/kio");
    for (int size : qAsConst(sizes)) {
        QString path = folder;
        if (path.isEmpty()) {
            path = scratch.path() + QStringLiteral("/f%1").arg(size);
            if (!makeFolder(QFile::encodeName(path), size)) {
                std::fprintf(stderr, "cannot make %s\n", qPrintable(path));
                return 1;
            }
        }
        // One listing first, so that every dialog meets a warm cache.
        QDir(path).entryList();
        for (const char* view : {"list", "table"}) {
            qint64 times[3];
            long bytes[3];
            const char* kinds[] = {"marlin", "qt", "kio"};
            for (int k = 0; k < 3; ++k) {
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                child.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--dir=") + path,
                             QStringLiteral("--size=%1").arg(size),
                             QStringLiteral("--one=%1:%2").arg(QLatin1String(kinds[k]),
                                                               QLatin1String(view))});
                child.waitForFinished(300000);
                const QList<QByteArray> out = child.readAllStandardOutput().trimmed().split(' ');
                times[k] = out.value(0).toLongLong();
                bytes[k] = out.value(1).toLong();
            }
            std::printf("%-8d %-6s %8s %10lld %10lld %10lld %8ld %8ld %8ld\n", size, view, "",
                        static_cast<long long>(times[0]), static_cast<long long>(times[1]),
                        static_cast<long long>(times[2]), bytes[0], bytes[1], bytes[2]);
            // A dialog past the two-minute limit (-1) has no ratio.
            const auto ratio = [&times](int k) {
                return times[k] > 0 && times[0] >= 0 ? double(times[0]) / times[k] : -1.0;
            };
            std::printf("%-8s %-6s %8s %10s %10.2f %10.2f\n", "", "", "ratio", "", ratio(1),
                        ratio(2));
            std::fflush(stdout);
        }
    }
    return 0;
}
