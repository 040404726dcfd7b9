// wren-vfs-service as its clients meet it: started by name from the build
// tree's activation folder on the test's private bus.

#include "vfsservicetest.h"

#include "entryfactory_p.h"
#include "entrylist.h"
#include "favoriteplace.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QProcess>
#include <QtTest>

#include <tuple>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const char* const captureArgument = "--capture-and-introspect";
const QString fileSystemInterface = QStringLiteral("kavolinux.FileManager.FileSystem");
const int lifeTime = 300;

using RawEntry = std::tuple<QString, QString, int>;

// The entries of a signal as they crossed the bus, read without the VFS
// library so that nothing in this process resolves them.
QList<RawEntry> rawEntries(const QVariant& argument)
{
    QList<RawEntry> entries;
    const QDBusArgument list = argument.value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString path;
        QString localPath;
        int type = 0;
        list.beginStructure();
        list >> path >> localPath >> type;
        list.endStructure();
        entries.append(RawEntry(path, localPath, type));
    }
    list.endArray();
    return entries;
}

QList<RawEntry> rawEntries(const EntryList& list)
{
    QList<RawEntry> entries;
    for (const Entry& entry : list)
        entries.append(RawEntry(entry.path(), entry.localPath(), entry.type()));
    return entries;
}

// The other client: its first call, the capture, starts the service; every
// object must answer right after it.
int runCaptureChild()
{
    const QDBusMessage captured = callVfsService(QStringLiteral("/"),
                                                 QStringLiteral("kavolinux.FileManager.Service"),
                                                 QStringLiteral("capture"));
    if (captured.type() != QDBusMessage::ReplyMessage) {
        qWarning("capture failed: %s", qPrintable(captured.errorMessage()));
        return 1;
    }
    // The managers without D-Bus members yet answer, but Qt leaves their
    // empty interfaces out of the introspection data.
    const QStringList withMembers{QString(), QStringLiteral("FavoritePlacesManager"),
                                  QStringLiteral("NetworkPlacesManager")};
    QStringList objects{QString()};
    objects += vfsManagerNames();
    for (const QString& object : qAsConst(objects)) {
        const QString path = QLatin1Char('/') + object;
        const QString interface = object.isEmpty() ? fileSystemInterface
                                                   : QStringLiteral("kavolinux.FileManager.") + object;
        const QDBusMessage reply =
            callVfsService(path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                           QStringLiteral("Introspect"));
        if (reply.type() != QDBusMessage::ReplyMessage) {
            qWarning("%s is not there: %s", qPrintable(path), qPrintable(reply.errorMessage()));
            return 2;
        }
        const QString xml = variantOf(reply).toString();
        if (withMembers.contains(object)
            && !xml.contains(QStringLiteral("<interface name=\"%1\">").arg(interface))) {
            qWarning("%s does not offer %s", qPrintable(path), qPrintable(interface));
            return 3;
        }
    }
    // What an object that is not there answers.
    const QDBusMessage absent =
        callVfsService(QStringLiteral("/NoSuchManager"),
                       QStringLiteral("org.freedesktop.DBus.Introspectable"),
                       QStringLiteral("Introspect"));
    if (absent.type() != QDBusMessage::ErrorMessage) {
        qWarning("an absent object answers");
        return 4;
    }
    return 0;
}

} // namespace

// Records the notifyWatchersSignal that reaches one connection.
class SignalRecorder : public QObject
{
    Q_OBJECT
public:
    explicit SignalRecorder(QDBusConnection bus) : m_bus(bus)
    {
        m_connected = m_bus.connect(QString(), QStringLiteral("/"), fileSystemInterface,
                                    QStringLiteral("notifyWatchersSignal"), this,
                                    SLOT(record(QDBusMessage)));
    }
    ~SignalRecorder() override
    {
        m_bus.disconnect(QString(), QStringLiteral("/"), fileSystemInterface,
                         QStringLiteral("notifyWatchersSignal"), this, SLOT(record(QDBusMessage)));
    }

    bool isConnected() const { return m_connected; }
    QList<QList<RawEntry>> lists;

public Q_SLOTS:
    void record(const QDBusMessage& message)
    {
        lists.append(rawEntries(message.arguments().value(0)));
    }

private:
    QDBusConnection m_bus;
    bool m_connected = false;
};

class TestVfsServiceProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void firstCaptureAnswersWhenAllObjectsExist();
    void outlivesItsLastOutsideClient();
    void relayReachesEveryClient_data();
    void relayReachesEveryClient();
    void archiveMimeTypes_data();
    void archiveMimeTypes();
    void malformedCallsChangeNothing();

private:
    QDBusConnection m_second{QString()};
    QDBusConnection m_caller{QString()};
};

void TestVfsServiceProgram::initTestCase()
{
    writeFileManagerSettings(lifeTime);
    QVERIFY(!isVfsServiceOnBus());
    m_second = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
    m_caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("caller"));
    QVERIFY(m_second.isConnected());
    QVERIFY(m_caller.isConnected());
}

void TestVfsServiceProgram::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));
    QDBusConnection::disconnectFromBus(QStringLiteral("caller"));
    QVERIFY(stopVfsService());
}

void TestVfsServiceProgram::firstCaptureAnswersWhenAllObjectsExist()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(captureArgument)});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(isVfsServiceOnBus());
}

void TestVfsServiceProgram::outlivesItsLastOutsideClient()
{
    // The capturing child has left the bus; the service holds itself.
    QVERIFY(isVfsServiceOnBus());
    QDBusServiceWatcher watcher(vfsServiceName(), QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForUnregistration);
    QSignalSpy gone(&watcher, &QDBusServiceWatcher::serviceUnregistered);
    QVERIFY(!gone.wait(5 * lifeTime));
    QVERIFY(isVfsServiceOnBus());
}

void TestVfsServiceProgram::relayReachesEveryClient_data()
{
    QTest::addColumn<EntryList>("entries");
    const QString odd = QStringLiteral("/tmp/ -lead %41 new\nline ") + QString(200, QLatin1Char('x'));
    EntryList two;
    two << EntryFactory::make(odd, odd, 10001)
        << EntryFactory::make(QStringLiteral("/tmp/b"), QStringLiteral("/tmp/b"), 10000);
    QTest::newRow("two entries") << two;
    QTest::newRow("empty list") << EntryList();
}

void TestVfsServiceProgram::relayReachesEveryClient()
{
    QFETCH(EntryList, entries);
    SignalRecorder first(QDBusConnection::sessionBus());
    SignalRecorder second(m_second);
    SignalRecorder caller(m_caller);
    QVERIFY(first.isConnected() && second.isConnected() && caller.isConnected());

    const QDBusMessage reply =
        callVfsService(QStringLiteral("/"), fileSystemInterface, QStringLiteral("notifyWatchers"),
                       {QVariant::fromValue(entries)}, m_caller);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);

    const QList<RawEntry> expected = rawEntries(entries);
    for (SignalRecorder* recorder : {&first, &second, &caller}) {
        QTRY_COMPARE_WITH_TIMEOUT(recorder->lists.size(), 1, 10000);
        QCOMPARE(recorder->lists.constFirst(), expected);
    }
}

void TestVfsServiceProgram::archiveMimeTypes_data()
{
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("supported");
    QTest::newRow("zip") << QStringLiteral("application/zip") << true;
    QTest::newRow("other case") << QStringLiteral("Application/Zip") << false;
    QTest::newRow("shared library") << QStringLiteral("application/x-sharedlib") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestVfsServiceProgram::archiveMimeTypes()
{
    QFETCH(QString, mimeType);
    QFETCH(bool, supported);
    const QDBusMessage reply = callVfsService(QStringLiteral("/"), fileSystemInterface,
                                              QStringLiteral("isSupportedArchiveMimeType"),
                                              {mimeType});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(variantOf(reply).toBool(), supported);
    const QDBusMessage all = callVfsService(QStringLiteral("/"), fileSystemInterface,
                                            QStringLiteral("supportedFileArchiveMimeTypes"));
    QCOMPARE(variantOf(all).toStringList(), QStringList{QStringLiteral("application/zip")});
}

void TestVfsServiceProgram::malformedCallsChangeNothing()
{
    const QString favorites = QStringLiteral("/FavoritePlacesManager");
    const QString interface = QStringLiteral("kavolinux.FileManager.FavoritePlacesManager");
    const auto list = [&] {
        return callVfsService(favorites, interface, QStringLiteral("favoritePlaces")).arguments();
    };
    const QVariantList before = list();
    QCOMPARE(before.size(), 1);

    // A record without its flags, and a text where a record belongs.
    QDBusArgument shortRecord;
    shortRecord.beginStructure();
    shortRecord << 1000 << QStringLiteral("n") << QStringLiteral("/tmp");
    shortRecord.endStructure();
    for (const QVariant& argument : {QVariant::fromValue(shortRecord),
                                     QVariant(QStringLiteral("/tmp"))}) {
        const QDBusMessage reply = callVfsService(favorites, interface,
                                                  QStringLiteral("addFavoritePlace"), {argument});
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    }
    SignalRecorder recorder(QDBusConnection::sessionBus());
    const QDBusMessage reply = callVfsService(QStringLiteral("/"), fileSystemInterface,
                                              QStringLiteral("notifyWatchers"),
                                              {QStringLiteral("/tmp")});
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);

    QCOMPARE(qdbus_cast<FavoritePlaceList>(list().constFirst()),
             qdbus_cast<FavoritePlaceList>(before.constFirst()));
    // A well-formed relay after the bad one is the first signal to arrive.
    QVERIFY(callVfsService(QStringLiteral("/"), fileSystemInterface,
                           QStringLiteral("notifyWatchers"), {QVariant::fromValue(EntryList())})
                .type()
            == QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.lists.size(), 1, 10000);
    QVERIFY(recorder.lists.constFirst().isEmpty());
}

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], captureArgument) == 0) {
        QCoreApplication app(argc, argv);
        return runCaptureChild();
    }
    QCoreApplication app(argc, argv);
    TestVfsServiceProgram test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vfsserviceprogram.moc"
