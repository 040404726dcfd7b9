// The SMB watcher service on the test's private system bus: the program as
// it is shipped where the kernel decides (no cifs here), and the same
// program on a scripted kernel for everything that needs a cifs folder.

#include "diritemchange.h"
#include "scriptedkernelcontrol.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Marlin;

namespace {

const QString serviceName = QStringLiteral("kavolinux.FileManager.SmbWatcher");
const QString interfaceName = QStringLiteral("kavolinux.FileManager.SmbWatcher");

using Batch = QList<DirItemChange>;

QString testRoot()
{
    return qEnvironmentVariable("MARLIN_TEST_ROOT");
}

// The open descriptors of a process, by what they are open on.
QStringList descriptors(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    QStringList result;
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
        char target[256] = {};
        const QByteArray link = QFile::encodeName(fds.filePath(fd));
        if (readlink(link.constData(), target, sizeof target - 1) > 0)
            result.append(fd + QLatin1Char(' ') + QString::fromLocal8Bit(target));
    }
    return result;
}

// One peer of the bus, with its own unique name, that records the batches
// and resets addressed to it.
class Client : public QObject
{
    Q_OBJECT
public:
    explicit Client(const QString& name)
        : m_name(name)
        , m_bus(new QDBusConnection(QDBusConnection::connectToBus(QDBusConnection::SystemBus, name)))
    {
        m_bus->connect(serviceName, QStringLiteral("/"), interfaceName, QStringLiteral("dirChanges"),
                      this, SLOT(onChanges(QByteArray, QList<Marlin::DirItemChange>)));
        m_bus->connect(serviceName, QStringLiteral("/"), interfaceName, QStringLiteral("dirReset"),
                      this, SLOT(onReset(QByteArray)));
    }
    ~Client() override { leave(); }

    QString uniqueName() const { return m_bus->baseService(); }

    // The reply to addDir for path, with a descriptor opened on folder.
    QDBusMessage addDir(const QByteArray& path, const QByteArray& folder)
    {
        const int fd = open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QDBusMessage call = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/"),
                                                           interfaceName, QStringLiteral("addDir"));
        call << path << QVariant::fromValue(QDBusUnixFileDescriptor(fd));
        if (fd >= 0)
            close(fd);
        return m_bus->call(call);
    }

    bool added(const QByteArray& path)
    {
        const QDBusMessage reply = addDir(path, path);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    void removeDir(const QByteArray& path)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            serviceName, QStringLiteral("/"), interfaceName, QStringLiteral("removeDir"));
        call << path;
        m_bus->call(call);
    }

    // Whatever the service sent before it answers this has arrived.
    void sync()
    {
        m_bus->call(QDBusMessage::createMethodCall(serviceName, QStringLiteral("/"),
                                                  QStringLiteral("org.freedesktop.DBus.Peer"),
                                                  QStringLiteral("Ping")));
        QCoreApplication::processEvents();
    }

    // Leaves the bus, and returns once the bus has announced it.
    void leave()
    {
        if (!m_bus)
            return;
        const QString name = uniqueName();
        // The connection closes with its last reference.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_name);
        QTRY_VERIFY(!QDBusConnection::systemBus().interface()->isServiceRegistered(name));
    }

    QList<QPair<QByteArray, Batch>> batches;
    QList<QByteArray> resets;

Q_SIGNALS:
    void received();

private Q_SLOTS:
    void onChanges(const QByteArray& path, const QList<Marlin::DirItemChange>& changes)
    {
        batches.append({path, changes});
        Q_EMIT received();
    }
    void onReset(const QByteArray& path)
    {
        resets.append(path);
        Q_EMIT received();
    }

private:
    QString m_name;
    std::unique_ptr<QDBusConnection> m_bus;
};

} // namespace

class TestSmbWatchService : public QObject
{
    Q_OBJECT
private:
    QByteArray m_share; // the scripted kernel's cifs folder
    QByteArray m_local; // a folder elsewhere
    MarlinTest::ScriptedKernelControl m_kernel;
    QProcess* m_service = nullptr;
    bool m_scripted = false;

    QProcess* startService(const QString& program, const QStringList& environment = {})
    {
        auto* process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MARLIN_SCRIPTED_CIFS_ROOT"), QString::fromLocal8Bit(m_share));
        env.insert(QStringLiteral("MARLIN_SCRIPTED_CIFS_CONTROL"), m_kernel.fifo());
        env.insert(QStringLiteral("MARLIN_SCRIPTED_CIFS_LOG"), m_kernel.log());
        for (const QString& entry : environment)
            env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program, {});
        return process;
    }

    bool serviceIsUp() const
    {
        return QDBusConnection::systemBus().interface()->isServiceRegistered(serviceName);
    }

    void stopService()
    {
        if (!m_service)
            return;
        m_service->terminate();
        m_service->waitForFinished(10000);
        delete m_service;
        m_service = nullptr;
    }

    QByteArray folder(const char* name) const { return m_share + '/' + name; }

    // A test that starts another service stops the scripted one first.
    void replaceService(const QString& program, const QStringList& environment = {})
    {
        stopService();
        QTRY_VERIFY(!serviceIsUp());
        m_scripted = false;
        m_service = startService(program, environment);
        QTRY_VERIFY(serviceIsUp());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<Marlin::DirItemChange>("Marlin::DirItemChange");
        DirItemChange::registerMetaTypes();
        QVERIFY(QDBusConnection::systemBus().isConnected());
        const QString root = QFileInfo(testRoot()).canonicalFilePath();
        m_share = QFile::encodeName(root + QStringLiteral("/share"));
        m_local = QFile::encodeName(root + QStringLiteral("/local"));
        for (const QByteArray& dir : {folder("a"), folder("b"), m_local})
            QVERIFY(QDir().mkpath(QFile::decodeName(dir)));
        m_kernel = MarlinTest::ScriptedKernelControl(root + QStringLiteral("/cifs-control"), {});
        QCOMPARE(mkfifo(QFile::encodeName(m_kernel.fifo()).constData(), 0600), 0);
    }

    void init()
    {
        const QString log = testRoot() + QStringLiteral("/cifs-log-")
            + QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-')
            + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        // One scripted service serves the tests in turn; each has its log.
        if (!m_service) {
            m_kernel.setLog(log);
            m_service = startService(QStringLiteral(SCRIPTED_SERVICE));
            QTRY_VERIFY(serviceIsUp());
        } else {
            QVERIFY(m_kernel.switchLog(log));
            QTRY_VERIFY(QFile::exists(log));
        }
        m_scripted = true;
    }

    void cleanup()
    {
        if (m_scripted) {
            // Every registration is gone with the clients that made it.
            QTRY_COMPARE(m_kernel.countStarting("closed "), m_kernel.countStarting("notify "));
            return;
        }
        stopService();
        QTRY_VERIFY(!serviceIsUp());
    }

    void cleanupTestCase()
    {
        stopService();
    }

    void twoClientsShareOneRegistration()
    {
        Client a(QStringLiteral("a")), b(QStringLiteral("b")), third(QStringLiteral("third"));
        const QByteArray dir = folder("a");
        QVERIFY(a.added(dir));
        QVERIFY(b.added(dir));
        QVERIFY(a.added(dir));
        QCOMPARE(m_kernel.count("notify " + dir), 1);

        QVERIFY(m_kernel.write(m_kernel.event(dir, DirItemChange::ItemAdded, "new file")));
        QSignalSpy toA(&a, &Client::received), toB(&b, &Client::received);
        QVERIFY(toA.wait(5000));
        QTRY_COMPARE(toB.count(), 1);
        for (Client* client : {&a, &b}) {
            QCOMPARE(client->batches.size(), 1);
            QCOMPARE(client->batches.at(0).first, dir);
            QCOMPARE(client->batches.at(0).second.size(), 1);
            QCOMPARE(client->batches.at(0).second.at(0).name, QByteArray("new file"));
            QCOMPARE(client->batches.at(0).second.at(0).action, 1);
        }
        third.sync();
        QVERIFY(third.batches.isEmpty());

        // Listed once although it added twice: one removeDir takes it off.
        a.removeDir(dir);
        QVERIFY(m_kernel.write(m_kernel.event(dir, DirItemChange::ItemRemoved, "new file")));
        QTRY_COMPARE(toB.count(), 2);
        a.sync();
        QCOMPARE(a.batches.size(), 1);
        b.removeDir(dir);
        QTRY_COMPARE(m_kernel.count("closed " + dir), 1);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("descriptorOf");
        const QByteArray a = folder("a");
        QTest::newRow("descriptor of another folder") << a << folder("b");
        QTest::newRow("not on cifs") << m_local << m_local;
        QTest::newRow("no such folder") << folder("missing") << a;
        QTest::newRow("NUL inside the path") << QByteArray(a + '\0' + "/../b") << a;
        QTest::newRow("empty path") << QByteArray() << a;
    }

    void refusals()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, descriptorOf);
        Client client(QStringLiteral("client"));
        client.sync();
        const QStringList before = descriptors(m_service->processId());
        const QDBusMessage reply = client.addDir(path, descriptorOf);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().value(0).toBool(), false);
        QCOMPARE(descriptors(m_service->processId()), before);
        QCOMPARE(m_kernel.count("notify " + path), 0);
    }

    void kernelRefusal_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorName");
        QTest::newRow("ENOTTY") << ENOTTY << QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
        QTest::newRow("EPERM") << EPERM << QString();
    }

    void kernelRefusal()
    {
        QFETCH(int, error);
        QFETCH(QString, errorName);
        replaceService(QStringLiteral(SCRIPTED_SERVICE),
                       {QStringLiteral("MARLIN_SCRIPTED_CIFS_ERRNO=%1").arg(error)});
        Client client(QStringLiteral("client"));
        client.sync();
        const QStringList before = descriptors(m_service->processId());
        const QDBusMessage reply = client.addDir(folder("a"), folder("a"));
        if (errorName.isEmpty()) {
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            QCOMPARE(reply.arguments().value(0).toBool(), false);
        } else {
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), errorName);
            QCOMPARE(reply.errorMessage(), QStringLiteral("Not supported by kernel"));
        }
        QCOMPARE(descriptors(m_service->processId()), before);
    }

    void repeats_data()
    {
        QTest::addColumn<QList<int>>("actions");
        QTest::addColumn<QByteArrayList>("names");
        QTest::addColumn<QList<int>>("sentActions");
        QTest::addColumn<QByteArrayList>("sentNames");
        QTest::newRow("a added twice") << QList<int>{1, 1} << QByteArrayList{"a", "a"}
                                       << QList<int>{1} << QByteArrayList{"a"};
        QTest::newRow("added, removed, added") << QList<int>{1, 2, 1} << QByteArrayList{"a", "a", "a"}
                                               << QList<int>{1, 2, 1} << QByteArrayList{"a", "a", "a"};
        QTest::newRow("a, b, a modified") << QList<int>{3, 3, 3} << QByteArrayList{"a", "b", "a"}
                                          << QList<int>{3, 3} << QByteArrayList{"a", "b"};
        QTest::newRow("unknown action") << QList<int>{7, -1, 5} << QByteArrayList{"x", "y", "x"}
                                        << QList<int>{0, 0, 5} << QByteArrayList{"x", "y", "x"};
        // The bytes go through as the kernel gave them; a name fills the
        // whole field when the kernel leaves no terminator.
        const QByteArray longest(1028, 'n');
        QTest::newRow("hostile names")
            << QList<int>{1, 1, 1, 1} << QByteArrayList{"../x", "a/b", "\xff\xfe", longest}
            << QList<int>{1, 1, 1, 1} << QByteArrayList{"../x", "a/b", "\xff\xfe", longest};
    }

    void repeats()
    {
        QFETCH(QList<int>, actions);
        QFETCH(QByteArrayList, names);
        QFETCH(QList<int>, sentActions);
        QFETCH(QByteArrayList, sentNames);
        Client client(QStringLiteral("client"));
        const QByteArray dir = folder("b");
        QVERIFY(client.added(dir));
        QByteArray lines;
        for (int i = 0; i < actions.size(); ++i)
            lines += m_kernel.event(dir, actions.at(i), names.at(i));
        QVERIFY(m_kernel.write(lines));
        QSignalSpy spy(&client, &Client::received);
        QVERIFY(spy.wait(5000));
        QCOMPARE(client.batches.size(), 1);
        const Batch batch = client.batches.at(0).second;
        QList<int> gotActions;
        QByteArrayList gotNames;
        for (const DirItemChange& change : batch) {
            gotActions.append(change.action);
            gotNames.append(change.name);
        }
        QCOMPARE(gotActions, sentActions);
        QCOMPARE(gotNames, sentNames);
    }

    void burst_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("99 changes") << 99;
        QTest::newRow("100 changes") << 100;
    }

    void burst()
    {
        QFETCH(int, count);
        Client a(QStringLiteral("a")), b(QStringLiteral("b"));
        const QByteArray dir = folder("a");
        a.sync();
        const QStringList before = descriptors(m_service->processId());
        QVERIFY(a.added(dir));
        QVERIFY(b.added(dir));
        QByteArray lines;
        for (int i = 0; i < count; ++i)
            lines += m_kernel.event(dir, DirItemChange::ItemAdded, "f" + QByteArray::number(i));
        QVERIFY(m_kernel.write(lines));
        QSignalSpy spy(&b, &Client::received);
        QVERIFY(spy.wait(5000));
        a.sync();
        if (count < 100) {
            QCOMPARE(a.batches.size(), 1);
            QCOMPARE(a.batches.at(0).second.size(), count);
            QCOMPARE(b.batches.at(0).second.size(), count);
            QVERIFY(a.resets.isEmpty());
            return;
        }
        QCOMPARE(a.resets, QList<QByteArray>{dir});
        QCOMPARE(b.resets, QList<QByteArray>{dir});
        QVERIFY(a.batches.isEmpty());
        QTRY_COMPARE(m_kernel.count("closed " + dir), 1);
        QCOMPARE(descriptors(m_service->processId()), before);
        // Gone: a new registration is needed.
        QVERIFY(a.added(dir));
        QCOMPARE(m_kernel.count("notify " + dir), 2);
    }

    void failedRead()
    {
        Client a(QStringLiteral("a"));
        const QByteArray dir = folder("b");
        QVERIFY(a.added(dir));
        QVERIFY(m_kernel.write(m_kernel.event(dir, 1, "x") + m_kernel.failure(dir)));
        QSignalSpy spy(&a, &Client::received);
        QVERIFY(spy.wait(5000));
        QCOMPARE(a.resets, QList<QByteArray>{dir});
        QTRY_COMPARE(m_kernel.count("closed " + dir), 1);
        // The change read before the failure stays queued and goes to the
        // clients of the next watch of the folder.
        QVERIFY(a.batches.isEmpty());
        QVERIFY(a.added(dir));
        QVERIFY(spy.wait(5000));
        QCOMPARE(a.batches.size(), 1);
        QCOMPARE(a.batches.at(0).second.at(0).name, QByteArray("x"));
    }

    void clientsLeavingTheBus_data()
    {
        QTest::addColumn<bool>("creatorLeaves");
        QTest::newRow("the client that created the watch") << true;
        QTest::newRow("a client that only joined") << false;
    }

    void clientsLeavingTheBus()
    {
        QFETCH(bool, creatorLeaves);
        auto creator = std::make_unique<Client>(QStringLiteral("creator"));
        auto joiner = std::make_unique<Client>(QStringLiteral("joiner"));
        const QByteArray dir = folder("a");
        QVERIFY(creator->added(dir));
        QVERIFY(joiner->added(dir));
        Client* leaving = creatorLeaves ? creator.get() : joiner.get();
        Client* staying = creatorLeaves ? joiner.get() : creator.get();
        leaving->leave();
        // The one left is the last: its removeDir closes the watch, which
        // it would not while the other were still listed.
        staying->sync();
        QCOMPARE(m_kernel.count("closed " + dir), 0);
        QVERIFY(m_kernel.write(m_kernel.event(dir, 1, "x")));
        QSignalSpy spy(staying, &Client::received);
        QVERIFY(spy.wait(5000));
        staying->removeDir(dir);
        QTRY_COMPARE(m_kernel.count("closed " + dir), 1);
        creator.reset();
        joiner.reset();

        // The last client leaving closes the watch without any call.
        Client alone(QStringLiteral("alone"));
        QVERIFY(alone.added(dir));
        alone.leave();
        QTRY_COMPARE(m_kernel.count("closed " + dir), 2);
    }

    void removeDirTakesTheKeyAsItIs()
    {
        const QByteArray dir = folder("a");
        const QByteArray link = m_share + "/link";
        QVERIFY(QFile::link(QFile::decodeName(dir), QFile::decodeName(link)));
        Client client(QStringLiteral("client"));
        client.sync();
        const QStringList unwatched = descriptors(m_service->processId());
        // Accepted through a link, "." and ".."; watched under the real path.
        QVERIFY(client.added(link));
        QVERIFY(client.added(folder("b") + "/../a/."));
        QCOMPARE(m_kernel.count("notify " + dir), 1);
        client.sync();
        const QStringList open = descriptors(m_service->processId());

        client.removeDir(link);
        client.removeDir(folder("b") + "/../a");
        client.removeDir(folder("b")); // not watched
        client.sync();
        QCOMPARE(descriptors(m_service->processId()), open);
        QVERIFY(m_kernel.write(m_kernel.event(dir, 3, "f")));
        QSignalSpy spy(&client, &Client::received);
        QVERIFY(spy.wait(5000));
        QCOMPARE(client.batches.at(0).first, dir);

        // A second removeDir finds nothing to do.
        client.removeDir(dir);
        client.removeDir(dir);
        QTRY_COMPARE(m_kernel.count("closed " + dir), 1);
        QCOMPARE(descriptors(m_service->processId()), unwatched);
        QVERIFY(QFile::remove(QFile::decodeName(link)));
    }

    void takenName()
    {
        QProcess second;
        second.start(QStringLiteral(SCRIPTED_SERVICE), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        const QByteArray err = second.readAllStandardError();
        QVERIFY2(err.startsWith("--- ") && err.endsWith('\n'), err.constData());
        QVERIFY(serviceIsUp());
    }

    // The program as shipped: this kernel has no cifs, so nothing is taken.
    void systemKernel()
    {
        replaceService(QStringLiteral(SYSTEM_SERVICE));
        Client client(QStringLiteral("client"));
        client.sync();
        const QStringList before = descriptors(m_service->processId());
        for (const QByteArray& dir : {m_local, folder("a")}) {
            const QDBusMessage reply = client.addDir(dir, dir);
            QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
            QCOMPARE(reply.arguments().value(0).toBool(), false);
        }
        QCOMPARE(descriptors(m_service->processId()), before);
    }

    // The installed policy: only root owns the name, anyone may call.
    void policy()
    {
        if (geteuid() != 0)
            QSKIP("needs root to change users");
        const QStringList asNobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                   QStringLiteral("--clear-groups"), QStringLiteral("--")};
        QProcess owner;
        owner.start(QStringLiteral("setpriv"), asNobody + QStringList{QStringLiteral(SCRIPTED_SERVICE)});
        QVERIFY(owner.waitForFinished(20000));
        QCOMPARE(owner.exitCode(), 1);
        QVERIFY(owner.readAllStandardError().startsWith("--- "));

        QProcess caller;
        caller.start(QStringLiteral("setpriv"),
                     asNobody
                         + QStringList{QStringLiteral("dbus-send"), QStringLiteral("--system"),
                                       QStringLiteral("--print-reply"), QStringLiteral("--dest=") + serviceName,
                                       QStringLiteral("/"), interfaceName + QStringLiteral(".removeDir"),
                                       QStringLiteral("array:byte:0x2f")});
        QVERIFY(caller.waitForFinished(20000));
        QCOMPARE(caller.exitCode(), 0);
        QVERIFY(caller.readAllStandardOutput().startsWith("method return"));
    }
};

QTEST_GUILESS_MAIN(TestSmbWatchService)
#include "tst_smbwatchservice.moc"
