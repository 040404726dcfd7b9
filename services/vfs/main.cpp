// wren-vfs-service: keeps the places, mounts and devices that every process
// of the user's session shares.

#include "runtime/singleapplication.h"
#include "translationloader.h"
#include "vfsservice.h"

#include <QDBusConnection>
#include <QTimer>

namespace {

void loadCatalogue()
{
    Marlin::loadTranslationCatalogue(QStringLiteral("wren-vfs-service"));
}

Q_COREAPP_STARTUP_FUNCTION(loadCatalogue)

// While its name is activatable the service is its own client and never
// ends by the idle timer; it ends with the session bus instead, running
// its clean-up, rather than linger without a bus.
void quitWhenBusIsGone(QCoreApplication* app)
{
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    auto* check = new QTimer(app);
    QObject::connect(check, &QTimer::timeout, app, [] {
        if (!QDBusConnection::sessionBus().isConnected())
            QCoreApplication::quit();
    });
    check->start(1000);
}

} // namespace

int main(int argc, char** argv)
{
    Marlin::SingleApplication app(argc, argv);
    if (app.isRunning())
        return -1;

    Marlin::VFSService service(&app);
    quitWhenBusIsGone(&app);
    return app.exec();
}
