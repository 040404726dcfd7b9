// wren-vfs-service: its resident memory once all nine managers exist, against
// a bare offscreen QApplication that holds a bus name; and the latency of a
// change notice relayed by the service (notifyWatchers to notifyWatchersSignal)
// against the same payload sent as a direct signal between the two clients.
//
// Runs on a private session bus, for example:
//   tests/isolate --bus -- build/bench/bench_vfsservice [path of wren-vfs-service]
//
// Latency: 1,000 notices sent back to back (the sender does not wait), then
// 1,000 sent one at a time (each once the previous one arrived). Each notice
// carries its send time, read on arrival by a receiver on a connection and
// thread of its own.

#include "benchcommon.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <cstdio>
#include <time.h>
#include <vector>

namespace {

const int notices = 1000;
const char* const bareArgument = "--bare";
const QString serviceName = QStringLiteral("kavolinux.marlin.vfs");
const QString fileSystemInterface = QStringLiteral("kavolinux.FileManager.FileSystem");
const QString bareName = QStringLiteral("kavolinux.marlin.benchbare");
const QString directInterface = QStringLiteral("kavolinux.marlin.Bench");

// An entry as it crosses the bus: (ssi).
struct Notice
{
    QString path;
    QString localPath;
    int type = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Notice& notice)
{
    argument.beginStructure();
    argument << notice.path << notice.localPath << notice.type;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Notice& notice)
{
    argument.beginStructure();
    argument >> notice.path >> notice.localPath >> notice.type;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(Notice)
Q_DECLARE_METATYPE(QList<Notice>)

namespace {

qint64 nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool waitForName(const QString& name)
{
    QElapsedTimer clock;
    clock.start();
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    while (!bus->isServiceRegistered(name).value()) {
        if (clock.elapsed() > 30000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace

// Keeps the latency of every notice that reaches its connection.
class Receiver : public QObject
{
    Q_OBJECT
public:
    std::vector<qint64> take()
    {
        QMutexLocker lock(&m_mutex);
        std::vector<qint64> result;
        result.swap(m_latencies);
        return result;
    }

    // Waits until count notices have arrived in all.
    bool waitFor(std::size_t count, unsigned long timeout)
    {
        QMutexLocker lock(&m_mutex);
        while (m_latencies.size() < count) {
            if (!m_arrived.wait(&m_mutex, timeout))
                return false;
        }
        return true;
    }

public Q_SLOTS:
    void record(const QDBusMessage& message)
    {
        const qint64 now = nowNs();
        const QList<Notice> list = qdbus_cast<QList<Notice>>(message.arguments().value(0));
        QMutexLocker lock(&m_mutex);
        for (const Notice& notice : list)
            m_latencies.push_back(now - notice.localPath.toLongLong());
        m_arrived.wakeAll();
    }

private:
    QMutex m_mutex;
    QWaitCondition m_arrived;
    std::vector<qint64> m_latencies;
};

namespace {

QDBusMessage noticeMessage(bool relayed, int sequence)
{
    QDBusMessage message = relayed
        ? QDBusMessage::createMethodCall(serviceName, QStringLiteral("/"), fileSystemInterface,
                                         QStringLiteral("notifyWatchers"))
        : QDBusMessage::createSignal(QStringLiteral("/bench"), directInterface,
                                     QStringLiteral("notice"));
    Notice notice;
    notice.path = QStringLiteral("/bench/") + QString::number(sequence);
    notice.localPath = QString::number(nowNs());
    notice.type = 10000;
    message << QVariant::fromValue(QList<Notice>{notice});
    return message;
}

struct Run
{
    std::size_t received = 0;
    double medianUs = 0;
};

Run run(Receiver& receiver, QDBusConnection bus, bool relayed, bool backToBack)
{
    receiver.take();
    for (int i = 0; i < notices; ++i) {
        QDBusMessage message = noticeMessage(relayed, i);
        // The relay is a method call; its reply is not waited for, as the
        // VFS library does not wait for it either.
        bus.send(message);
        if (!backToBack)
            receiver.waitFor(std::size_t(i + 1), 10000);
    }
    receiver.waitFor(notices, 30000);
    std::vector<qint64> latencies = receiver.take();
    Run result;
    result.received = latencies.size();
    if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        result.medianUs = latencies[latencies.size() / 2] / 1000.0;
    }
    return result;
}

int runBare(int argc, char** argv)
{
    QApplication app(argc, argv);
    QDBusConnection::sessionBus().registerService(bareName);
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 2 && qstrcmp(argv[1], bareArgument) == 0)
        return runBare(argc, argv);

    QApplication app(argc, argv);
    qDBusRegisterMetaType<Notice>();
    qDBusRegisterMetaType<QList<Notice>>();
    const QString program = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                     : QCoreApplication::applicationDirPath()
            + QStringLiteral("/../services/vfs/wren-vfs-service");
    QDBusConnection sending = QDBusConnection::sessionBus();
    if (!sending.isConnected()) {
        std::fprintf(stderr, "no session bus: run through tests/isolate --bus\n");
        return 1;
    }

    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedChannels);
    service.start(program, QStringList());
    QProcess bare;
    bare.start(QCoreApplication::applicationFilePath(), {QLatin1String(bareArgument)});
    if (!waitForName(serviceName) || !waitForName(bareName)) {
        std::fprintf(stderr, "the programs did not take their names\n");
        return 1;
    }
    // Captured, so that the service stays for the whole run; the answer
    // comes only once every manager exists.
    sending.call(QDBusMessage::createMethodCall(serviceName, QStringLiteral("/"),
                                                QStringLiteral("kavolinux.FileManager.Service"),
                                                QStringLiteral("capture")));
    QThread::msleep(1000);
    const long serviceKb = residentKb(service.processId());
    const long bareKb = residentKb(bare.processId());
    bare.terminate();
    bare.waitForFinished();

    std::printf("%-50s %10s\n", "resident memory after start", "MB");
    std::printf("%-50s %10.1f\n", "wren-vfs-service (nine managers, offscreen)", serviceKb / 1024.0);
    std::printf("%-50s %10.1f\n", "bare offscreen QApplication holding a bus name",
                bareKb / 1024.0);
    std::printf("%-50s %10.2f\n\n", "ratio", double(serviceKb) / double(bareKb));

    QThread receiverThread;
    receiverThread.start();
    Receiver receiver;
    receiver.moveToThread(&receiverThread);
    QDBusConnection receiving =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("receiver"));
    receiving.connect(serviceName, QStringLiteral("/"), fileSystemInterface,
                      QStringLiteral("notifyWatchersSignal"), &receiver, SLOT(record(QDBusMessage)));
    receiving.connect(sending.baseService(), QStringLiteral("/bench"), directInterface,
                      QStringLiteral("notice"), &receiver, SLOT(record(QDBusMessage)));
    // A round trip on each connection, so that the match rules are in place.
    sending.interface()->isServiceRegistered(serviceName);
    receiving.interface()->isServiceRegistered(serviceName);

    std::printf("%-26s %-12s %10s %14s %8s\n", "1,000 notices", "path", "received",
                "median (us)", "ratio");
    for (const bool backToBack : {true, false}) {
        // One unmeasured round first, to warm both paths up.
        run(receiver, sending, false, backToBack);
        run(receiver, sending, true, backToBack);
        const Run direct = run(receiver, sending, false, backToBack);
        const Run relayed = run(receiver, sending, true, backToBack);
        const char* mode = backToBack ? "back to back" : "one at a time";
        std::printf("%-26s %-12s %10zu %14.1f %8s\n", mode, "direct", direct.received,
                    direct.medianUs, "1.00");
        std::printf("%-26s %-12s %10zu %14.1f %8.2f\n", mode, "relayed", relayed.received,
                    relayed.medianUs, relayed.medianUs / direct.medianUs);
    }

    receiverThread.quit();
    receiverThread.wait();
    service.terminate();
    service.waitForFinished();
    return 0;
}

#include "bench_vfsservice.moc"
