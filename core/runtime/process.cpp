#include "runtime/process_p.h"

#include "runtime/appinfo.h"
#include "runtime/global.h"
#include "runtime/global_p.h"
#include "runtime/processinfo.h"
#include "runtime/settings.h"
#include "runtime/settings_p.h"
#include "runtime/singletonereleaser.h"
#include "runtime/singletonereleaser_p.h"

#include "translationloader.h"

#include <QCoreApplication>
#include <QItemSelection>
#include <QLibraryInfo>
#include <QList>
#include <QSettings>
#include <QLocale>
#include <QModelIndexList>
#include <QMutex>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Marlin {
namespace Core {

namespace {

struct HaltList
{
    QMutex mutex;
    QList<HaltHandler> handlers;
};
Q_GLOBAL_STATIC(HaltList, haltList)

// Self-pipe from the signal handler to the application's event loop: the
// halt handlers are ordinary code and must not run inside a signal handler.
int haltPipe[2] = {-1, -1};
volatile sig_atomic_t haltWriteFd = -1;
volatile sig_atomic_t haltPending = 0;
QSocketNotifier* haltNotifier = nullptr;

void restoreDefaultAndResend(int sig)
{
    // Both calls are async-signal-safe.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    kill(getpid(), sig);
}

extern "C" void signalHandler(int sig)
{
    switch (sig) {
    case SIGINT:
    case SIGTERM:
        // The first one is handed to the event loop; a second one while the
        // halt is still pending (a stuck loop or handler) ends the process.
        if (!haltPending && haltWriteFd >= 0) {
            haltPending = 1;
            const int savedErrno = errno;
            const unsigned char byte = static_cast<unsigned char>(sig);
            const ssize_t written = write(haltWriteFd, &byte, 1);
            errno = savedErrno;
            if (written == 1)
                return;
        }
        break;
    case SIGSEGV:
        // Nothing but the default action is safe after a crash.
        break;
    default:
        return;
    }
    restoreDefaultAndResend(sig);
}

void haltFromEventLoop()
{
    unsigned char byte = 0;
    if (read(haltPipe[0], &byte, 1) != 1)
        return;
    const int sig = byte;
    runHaltHandlers(Interrupted);
    // The signal was not blocked in this thread: make sure it is delivered.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    restoreDefaultAndResend(sig);
    for (;;)
        pause();
}

bool setUpHaltPipe()
{
    if (haltNotifier)
        return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (pipe2(haltPipe, O_CLOEXEC) != 0)
        return false;
    fcntl(haltPipe[1], F_SETFL, fcntl(haltPipe[1], F_GETFL) | O_NONBLOCK);
    haltNotifier = new QSocketNotifier(haltPipe[0], QSocketNotifier::Read);
    QObject::connect(haltNotifier, &QSocketNotifier::activated, haltNotifier,
                     [] { haltFromEventLoop(); });
    if (haltNotifier->thread() != app->thread())
        haltNotifier->moveToThread(app->thread());
    haltWriteFd = haltPipe[1];
    return true;
}

void installQtTranslator()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() != app->thread()) {
        QTimer::singleShot(0, app, &installQtTranslator);
        return;
    }
    auto* translator = new QTranslator(app);
    translator->load(QLatin1String("qt_") + QLocale::system().name(),
                     QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    // Installed even when empty.
    QCoreApplication::installTranslator(translator);
}

struct Registration
{
    Registration()
    {
        haltList();
        qAddPreRoutine(&initializeProcess);
        qAddPreRoutine(&loadCoreTranslator);
    }
};
const Registration registration;

} // namespace

void initializeProcess()
{
    qInstallMessageHandler(&messageHandler);
    installQtTranslator();

    qRegisterMetaType<QModelIndexList>("QModelIndexList");
    AppInfo::registerMetaTypes();
    ProcessInfo::registerMetaTypes();
    qRegisterMetaType<QItemSelection>("QItemSelection");

    qAddPostRoutine(&finalizeProcess);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
}

void loadCoreTranslator()
{
    loadTranslationCatalogue(QStringLiteral("libmarlincore"));
}

void finalizeProcess()
{
    // Only what exists is released and written: the exit routine must not
    // build objects (and connect to buses) while the application goes away.
    if (SingletoneReleaser* releaser = existingSingletoneReleaser())
        releaser->releaseSingletones();
    if (Settings* settings = existingSettings())
        settings->sync();
    if (Global* global = existingGlobal())
        global->settings()->sync();
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Q_UNUSED(context)
    const char* prefix = nullptr;
    switch (type) {
    case QtDebugMsg:
        prefix = "debug: ";
        break;
    case QtWarningMsg:
        prefix = "warning: ";
        break;
    case QtCriticalMsg:
        prefix = "critical: ";
        break;
    case QtFatalMsg:
        prefix = "fatal: ";
        break;
    default:
        return;
    }
    // One stdio call, so that lines of concurrent messages stay whole.
    fprintf(stderr, "%s%s\n", prefix, text.toLocal8Bit().constData());
}

void addHaltHandler(HaltHandler handler)
{
    HaltList* list = haltList();
    QMutexLocker locker(&list->mutex);
    list->handlers.append(handler);
}

void runHaltHandlers(HaltReason reason)
{
    HaltList* list = haltList();
    for (;;) {
        HaltHandler handler = nullptr;
        {
            QMutexLocker locker(&list->mutex);
            if (list->handlers.isEmpty())
                return;
            handler = list->handlers.takeFirst();
        }
        handler(reason);
    }
}

void installSignalHandlers()
{
    setUpHaltPipe();
    struct sigaction action = {};
    action.sa_handler = &signalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGSEGV, SIGTERM})
        sigaction(sig, &action, nullptr);
}

} // namespace Core
} // namespace Marlin
