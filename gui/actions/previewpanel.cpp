/*
 * Shows a preview of one local file in a stacked widget whose first page is a status label. A new
 * path shows the loading text and starts a delay; when that ends, the back end takes over if the
 * file still exists. On X11 the back end runs a separate previewer program per file, reads a
 * window id from its output, embeds that window and then writes it the size to show. On other
 * platforms a plug-in makes a widget that lives inside this process. The paths of the program and
 * the plug-in are cached for the whole process and shared by its panels.
 */
#include "actions/previewpanel.h"

#include "runtime/core.h"
#include "entry.h"
#include "marlinpaths.h"
#include "actions/previewpanel_p.h"
#include "actions/previewplugin.h"
#include "actions/previewwidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QJsonObject>
#include <QLabel>
#include <QPluginLoader>
#include <QProcess>
#include <QStackedLayout>
#include <QTimer>
#include <QWindow>

#include <optional>

namespace Marlin {

namespace {

// In milliseconds, and used twice: between the choice of an entry and its preview, and between
// embedding a window and the show request.
constexpr int showDelay = 500;
// How long a line without its line feed may wait for the rest.
constexpr int waitingDelay = 500;
constexpr int terminateTimeout = 2000;
constexpr int killTimeout = 30000;
constexpr int writeTimeout = 2000;

// The paths looked for and what was found there, once per process.
struct Lookups
{
    // An unset optional means not looked up yet, while an empty string means looked up and not
    // found. A failed search is therefore remembered too, and a previewer installed later goes
    // unnoticed until setLookupPaths() resets the result.
    QString previewer = QStringLiteral(MARLIN_PREVIEWER_PATH);
    QString pluginFolder = QStringLiteral(MARLIN_PLUGINS_DIR "/marlin-previewer");
    std::optional<QString> foundPreviewer;
    std::optional<QString> foundPlugin;
};

Lookups& lookups()
{
    static Lookups paths;
    return paths;
}

bool isX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QString findPlugin(const QString& folder)
{
    // QDir sorts by name by default, so the first match by name wins when several libraries
    // qualify.
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.so")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        const QPluginLoader loader(file.absoluteFilePath());
        // The metadata is read without loading the library, so plug-ins that are passed over never
        // run code here.
        const QJsonObject metaData = loader.metaData();
        if (Core::shouldLoadPlugin(metaData)
            && metaData.value(QLatin1String("IID")).toString()
                == QLatin1String("kavolinux.marlin.PreviewPlugin"))
            return loader.fileName();
    }
    return QString();
}

} // namespace

PreviewPanelPrivate::PreviewPanelPrivate(PreviewPanel* panel)
    : panel(panel)
    , stack(new QStackedLayout(panel))
    , statusLabel(new QLabel(panel))
    , showTimer(new QTimer(panel))
{
    statusLabel->setWordWrap(true);
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setTextFormat(Qt::PlainText);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(statusLabel);
    showTimer->setSingleShot(true);
    showTimer->setInterval(showDelay);
    QObject::connect(showTimer, &QTimer::timeout, panel, [this] { showTimeout(); });
}

PreviewPanelPrivate::~PreviewPanelPrivate() = default;

PreviewPanelPrivate* PreviewPanelPrivate::get(PreviewPanel* panel)
{
    return panel->d.get();
}

QString PreviewPanelPrivate::loadingText()
{
    return QCoreApplication::translate("Marlin::PreviewPanel", "Loading...");
}

QString PreviewPanelPrivate::nothingText()
{
    return QCoreApplication::translate("Marlin::PreviewPanel", "Select a file o folder for preview");
}

void PreviewPanelPrivate::setEntryPath(const QString& path)
{
    localPath = path;
    if (localPath.isEmpty()) {
        // A timer that runs still finds nothing to show.
        showNothing();
        return;
    }
    statusLabel->setText(loadingText());
    stack->setCurrentWidget(statusLabel);
    // Starting a running timer restarts it: with entries chosen at 0 and 300 ms, only the second
    // is previewed, at 800 ms.
    showTimer->start();
}

void PreviewPanelPrivate::showTimeout()
{
    // The file may have gone during the delay, so it is checked now and not in setEntryPath().
    if (!localPath.isEmpty() && QFileInfo::exists(localPath))
        showPreview();
    else
        showNothing();
}

void PreviewPanelPrivate::showNothing()
{
    statusLabel->setText(nothingText());
    stack->setCurrentWidget(statusLabel);
}

QString PreviewPanelPrivate::previewerProgram()
{
    Lookups& paths = lookups();
    if (!paths.foundPreviewer) {
        const QFileInfo info(paths.previewer);
        paths.foundPreviewer =
            info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return *paths.foundPreviewer;
}

QString PreviewPanelPrivate::pluginPath()
{
    Lookups& paths = lookups();
    if (!paths.foundPlugin)
        paths.foundPlugin = findPlugin(paths.pluginFolder);
    return *paths.foundPlugin;
}

// Both results are dropped so that the next query searches the new paths. Panels already built
// keep the program or plug-in they took in their constructor.
void PreviewPanelPrivate::setLookupPaths(const QString& previewer, const QString& pluginFolder)
{
    Lookups& paths = lookups();
    paths.previewer = previewer;
    paths.pluginFolder = pluginFolder;
    paths.foundPreviewer.reset();
    paths.foundPlugin.reset();
}

// Every loader of a library hands out the same root object: it goes with
// the last panel that uses it.
static QHash<PreviewPlugin*, int>& pluginUsers()
{
    static QHash<PreviewPlugin*, int> users;
    return users;
}

PreviewPanelPrivateDefault::PreviewPanelPrivateDefault(PreviewPanel* panel)
    : PreviewPanelPrivate(panel)
{
    const QString path = PreviewPlugin::pluginPath();
    if (path.isEmpty())
        return;
    // The loader goes without unloading: the plug-in's code stays for the
    // widget made from it.
    QPluginLoader loader(path);
    QObject* instance = loader.instance();
    if (!instance)
        return;
    plugin = qobject_cast<PreviewPlugin*>(instance);
    if (!plugin) {
        delete instance;
        return;
    }
    // The index operator inserts a missing count as 0, so the first panel brings it to 1. With two
    // panels it is 2, and only the destructor that brings it back to 0 deletes the plug-in.
    ++pluginUsers()[plugin];
    previewWidget = plugin->createPreviewWidget(nullptr);
    if (previewWidget)
        stack->addWidget(previewWidget);
}

PreviewPanelPrivateDefault::~PreviewPanelPrivateDefault()
{
    // The widget belongs to the panel; it must go before the plug-in that
    // made it.
    delete previewWidget;
    if (plugin && --pluginUsers()[plugin] == 0) {
        pluginUsers().remove(plugin);
        delete plugin;
    }
}

void PreviewPanelPrivateDefault::showPreview()
{
    if (!previewWidget) {
        showNothing();
        return;
    }
    previewWidget->showFile(localPath);
    stack->setCurrentWidget(previewWidget);
}

PreviewPanelPrivateX11::PreviewPanelPrivateX11(PreviewPanel* panel)
    : PreviewPanelPrivate(panel)
{
    // Without a program, process and both later timers stay unset, so showPreview() and the
    // destructor test process before they use anything else.
    const QString program = previewerProgram();
    if (program.isEmpty())
        return;
    process = new QProcess(panel);
    process->setProgram(program);
    // Its messages go where ours go; unread they would pile up.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::readyReadStandardOutput, panel, [this] { readOutput(); });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), panel,
                     [this] {
                         // waitForFinished() emits this signal while stopPreviewer() is still
                         // waiting. The last line of a previewer stopped on purpose must not be
                         // embedded.
                         if (stopping)
                             return;
                         readOutput();
                         takeWaitingOutput();
                     });
    showRequestTimer = new QTimer(panel);
    showRequestTimer->setSingleShot(true);
    showRequestTimer->setInterval(showDelay);
    QObject::connect(showRequestTimer, &QTimer::timeout, panel, [this] { sendShowRequest(); });
    waitingTimer = new QTimer(panel);
    waitingTimer->setSingleShot(true);
    waitingTimer->setInterval(waitingDelay);
    QObject::connect(waitingTimer, &QTimer::timeout, panel, [this] {
        // Output already in the pipe is no wait: it is read first, and a
        // line still unfinished after it waits again.
        if (process->waitForReadyRead(0))
            readOutput();
        // An active timer means that readOutput() found the line still open. Otherwise the line is
        // taken as it is, or it was completed meanwhile and there is nothing left to take.
        if (!waitingTimer->isActive())
            takeWaitingOutput();
    });
}

// The connected lambdas hold this object, so they are cut off before the panel destroys the
// process.
PreviewPanelPrivateX11::~PreviewPanelPrivateX11()
{
    if (!process)
        return;
    stopPreviewer();
    // The process goes with the panel's children, after this back end.
    QObject::disconnect(process, nullptr, panel, nullptr);
}

// Blocks until the process ends: up to 2 seconds after the polite request, then up to 30 more
// after the kill.
void PreviewPanelPrivateX11::stopPreviewer()
{
    if (process->state() == QProcess::NotRunning)
        return;
    stopping = true;
    process->terminate();
    if (!process->waitForFinished(terminateTimeout)) {
        process->kill();
        process->waitForFinished(killTimeout);
    }
    stopping = false;
}

void PreviewPanelPrivateX11::showPreview()
{
    if (!process) {
        showNothing();
        return;
    }
    // QProcess cannot start again while it runs, so the old previewer ends first. Its output can
    // still reach readOutput() during that wait, which is why the container, the timers and the
    // partial line are cleared afterwards.
    stopPreviewer();
    delete container;
    container = nullptr;
    showRequestTimer->stop();
    waitingTimer->stop();
    output.reset();
    process->setArguments({QStringLiteral("--hidden"), localPath});
    process->start(QIODevice::ReadWrite);
}

void PreviewPanelPrivateX11::readOutput()
{
    // Several complete lines in one read give the last valid id: "WinId: 7" followed by "WinId: 9"
    // embeds only 9.
    const quint32 id = output.feed(process->readAllStandardOutput());
    // A line without its line feed waits a little for the rest: a number
    // may come in two writes.
    if (output.isWaiting())
        waitingTimer->start();
    else
        waitingTimer->stop();
    if (id)
        embedWindow(id);
}

void PreviewPanelPrivateX11::takeWaitingOutput()
{
    waitingTimer->stop();
    if (const quint32 id = output.takeWaiting())
        embedWindow(id);
}

void PreviewPanelPrivateX11::embedWindow(quint32 id)
{
    // A previewer that names a window again replaces its first one.
    delete container;
    container = nullptr;
    QWindow* window = QWindow::fromWinId(WId(id));
    // The container takes ownership of the window, so deleting the container later is enough. Only
    // when there is no container must the window be deleted here.
    QWidget* wrapper = window ? QWidget::createWindowContainer(window) : nullptr;
    if (!wrapper) {
        delete window;
        showNothing();
        return;
    }
    container = wrapper;
    // The new page is not made current yet; that is left to sendShowRequest().
    stack->addWidget(container);
    showRequestTimer->start();
}

void PreviewPanelPrivateX11::sendShowRequest()
{
    // A later window that could not be embedded leaves no container, while the timer started for
    // the earlier one still fires.
    if (!container)
        return;
    // This comes before the size is read, because the stacked layout sizes only its current page.
    // A page of 640 by 480 gives "show:640:480" and a line feed.
    stack->setCurrentWidget(container);
    // A previewer that has ended reads nothing.
    if (process->state() != QProcess::Running)
        return;
    const QString request = QStringLiteral("show:%1:%2\n").arg(container->width()).arg(container->height());
    process->write(request.toLocal8Bit());
    process->waitForBytesWritten(writeTimeout);
}

PreviewPanel::PreviewPanel(QWidget* parent)
    : QWidget(parent)
{
    // The back end is chosen once, and its constructor can already parent children to this panel
    // because the QWidget base is complete.
    if (isX11())
        d = std::make_unique<PreviewPanelPrivateX11>(this);
    else
        d = std::make_unique<PreviewPanelPrivateDefault>(this);
}

PreviewPanel::~PreviewPanel() = default;

void PreviewPanel::setEntry(const Entry& entry)
{
    d->setEntryPath(entry.localPath());
}

// Asks for the same path as the back end's constructor does. A true result means that a candidate
// was found, not that it will start or load.
bool PreviewPanel::canShowPreview()
{
    if (isX11())
        return !PreviewPanelPrivate::previewerProgram().isEmpty();
    return !PreviewPlugin::pluginPath().isEmpty();
}

} // namespace Marlin
