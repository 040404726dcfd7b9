// A client process of a session service for the service tests:
//
//   serviceclient BUSNAME
//
// Activates and captures the service through the client base, prints its
// own unique bus name and whether the service is available, and stays on
// the bus until its standard input closes.

#include "runtime/serviceinterfacesingletone.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace Marlin;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ServiceInterfaceSingletone client(app.arguments().value(1));
    printf("unique %s\navailable %d\n",
           qPrintable(QDBusConnection::sessionBus().baseService()), int(client.isAvailable()));
    fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
