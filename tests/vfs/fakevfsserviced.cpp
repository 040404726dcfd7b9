// The fake VFS service as a program that the test bus starts by name: it
// records each start in $MARLIN_TEST_ROOT/fakevfs-starts, records who
// captured it (answered by "captureCallers"), and rebroadcasts
// notifyWatchers as notifyWatchersSignal, like the real service. Its
// managers answer nothing. It quits when its bus goes away.

#include "fakevfsservice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QMutex>
#include <QTimer>

using namespace MarlinTest;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    QFile starts(qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/fakevfs-starts"));
    if (starts.open(QIODevice::Append))
        starts.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    starts.close();

    FakeVfsService service;
    const QString root = FakeVfsService::rootObject();

    QMutex mutex;
    QStringList callers;
    service.setHandler(root, QStringLiteral("capture"), [&](const QDBusMessage& call) {
        QMutexLocker lock(&mutex);
        callers.append(call.service());
        return call.createReply();
    });
    service.setHandler(root, QStringLiteral("captureCallers"), [&](const QDBusMessage& call) {
        QMutexLocker lock(&mutex);
        return call.createReply(QVariant(callers));
    });
    service.setHandler(root, QStringLiteral("notifyWatchers"), [&](const QDBusMessage& call) {
        service.emitSignal(root, QStringLiteral("notifyWatchersSignal"), call.arguments());
        return call.createReply();
    });
    if (!service.start())
        return 1;

    QTimer busWatch;
    QObject::connect(&busWatch, &QTimer::timeout, &app, [&] {
        if (!service.isConnected())
            app.quit();
    });
    busWatch.start(500);
    return app.exec();
}
