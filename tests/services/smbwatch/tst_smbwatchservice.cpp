// The SMB watcher service on the test's private system bus: the program as
// it is shipped where the kernel decides (no cifs here), and the same
// program on a scripted kernel for everything that needs a cifs folder.

#include "diritemchange.h"
#include "scriptedkernelcontrol.h"
#include "unprivileged.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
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

// The open descriptors of a process, by what they are open on: every entry,
// folders as well.
QStringList descriptors(qint64 pid)
{
    const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
    QStringList result;
    DIR* fds = opendir(folder.constData());
    if (!fds)
        return {QStringLiteral("unreadable")};
    while (const dirent* entry = readdir(fds)) {
        const QByteArray fd(entry->d_name);
        if (fd == "." || fd == "..")
            continue;
        char target[4096] = {};
        const QByteArray link = folder + '/' + fd;
        readlink(link.constData(), target, sizeof target - 1);
        result.append(QString::fromLatin1(fd) + QLatin1Char(' ') + QString::fromLocal8Bit(target));
    }
    closedir(fds);
    result.sort();
    return result;
}

// The reply to addDir for path from the connection, with a descriptor opened
// on folder with the flags.
QDBusMessage callAddDir(const QDBusConnection& bus, const QByteArray& path, const QByteArray& folder,
                        int flags = O_RDONLY | O_DIRECTORY)
{
    const int fd = open(folder.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return QDBusMessage::createError(QStringLiteral("test.OpenFailed"), QString::fromLocal8Bit(folder));
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/"),
                                                       interfaceName, QStringLiteral("addDir"));
    call << path << QVariant::fromValue(QDBusUnixFileDescriptor(fd));
    close(fd);
    return bus.call(call);
}

bool isTrue(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

bool isFalse(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1
        && !reply.arguments().at(0).toBool();
}

// Peers of the bus in number, each with a connection of its own, that each
// add the folder, and leave the bus all at once with leave().
class Crowd
{
public:
    Crowd(const QString& prefix, int count)
    {
        for (int i = 0; i < count; ++i)
            m_names.append(prefix + QString::number(i));
    }
    ~Crowd() { leave(); }

    // How many of them watch the folder now.
    int join(const QByteArray& dir)
    {
        QList<QDBusConnection> buses;
        for (const QString& name : qAsConst(m_names))
            buses.append(QDBusConnection::connectToBus(QDBusConnection::SystemBus, name));
        // A connection's thread notes the name that the bus gives it without
        // the lock that a call to a peer takes to read it: a call to the bus
        // itself reads nothing, and is answered after the bus named it.
        const QDBusMessage getId = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
        for (const QDBusConnection& bus : qAsConst(buses))
            bus.call(getId);
        int joined = 0;
        for (const QDBusConnection& bus : qAsConst(buses))
            joined += isTrue(callAddDir(bus, dir, dir));
        return joined;
    }

    void leave()
    {
        for (const QString& name : qAsConst(m_names))
            QDBusConnection::disconnectFromBus(name);
        m_names.clear();
    }

private:
    QStringList m_names;
};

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
    QDBusMessage addDir(const QByteArray& path, const QByteArray& folder,
                        int flags = O_RDONLY | O_DIRECTORY)
    {
        return callAddDir(*m_bus, path, folder, flags);
    }

    bool added(const QByteArray& path) { return isTrue(addDir(path, path)); }

    void removeDir(const QByteArray& path)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            serviceName, QStringLiteral("/"), interfaceName, QStringLiteral("removeDir"));
        call << path;
        m_bus->call(call);
    }

    // Whatever the service sent before it answers this has arrived, and it
    // is done with the calls before: a call of the adaptor runs on the
    // service's main thread after them (descriptors passed with a call are
    // closed when the call is done).
    void sync()
    {
        removeDir(QByteArray());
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

    QProcess* startService(const QString& program, const QStringList& environment = {},
                           const QStringList& arguments = {})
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
        process->start(program, arguments);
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

    QByteArray folder(const QByteArray& name) const { return m_share + '/' + name; }

    bool makeFolder(const QByteArray& path, mode_t mode = 0755) const
    {
        return QDir().mkpath(QFile::decodeName(path)) && chmod(path.constData(), mode) == 0;
    }

    // The changes of the folder under path reach the client, and only it of
    // the others.
    void changesReachOnly(Client* client, const QByteArray& path, const QByteArray& name,
                          const QList<Client*>& others)
    {
        const int before = client->batches.size();
        QSignalSpy spy(client, &Client::received);
        QVERIFY(m_kernel.write(m_kernel.event(path, DirItemChange::ItemAdded, name)));
        QVERIFY(spy.wait(5000));
        QCOMPARE(client->batches.size(), before + 1);
        QCOMPARE(client->batches.last().second.value(0).name, name);
        for (Client* other : others) {
            other->sync();
            for (const auto& batch : qAsConst(other->batches))
                QVERIFY(batch.second.value(0).name != name);
        }
    }

    // A test that starts another service stops the scripted one first.
    void replaceService(const QString& program, const QStringList& environment = {},
                        const QStringList& arguments = {})
    {
        stopService();
        QTRY_VERIFY(!serviceIsUp());
        m_scripted = false;
        m_service = startService(program, environment, arguments);
        QTRY_VERIFY(serviceIsUp());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<Marlin::DirItemChange>("Marlin::DirItemChange");
        DirItemChange::registerMetaTypes();
        QVERIFY2(QDBusConnection::systemBus().isConnected(),
                 qPrintable(QDBusConnection::systemBus().lastError().message()));
        const QString root = QFileInfo(testRoot()).canonicalFilePath();
        m_share = QFile::encodeName(root + QStringLiteral("/share"));
        m_local = QFile::encodeName(root + QStringLiteral("/local"));
        // A re-run as another user calls the service of the first run.
        if (MarlinTest::isUnprivilegedRun())
            return;
        for (const QByteArray& dir : {folder("a"), folder("b"), m_local})
            QVERIFY(QDir().mkpath(QFile::decodeName(dir)));
        m_kernel = MarlinTest::ScriptedKernelControl(root + QStringLiteral("/cifs-control"), {});
        QCOMPARE(mkfifo(QFile::encodeName(m_kernel.fifo()).constData(), 0600), 0);
    }

    void init()
    {
        if (MarlinTest::isUnprivilegedRun())
            return;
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
        if (MarlinTest::isUnprivilegedRun())
            return;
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
        // The count of descriptors sees those of folders too.
        const QRegularExpression onDir(QStringLiteral("^\\d+ ")
                                       + QRegularExpression::escape(QFile::decodeName(dir)) + QLatin1Char('$'));
        QVERIFY(!descriptors(m_service->processId()).filter(onDir).isEmpty());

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
        client.sync();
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
        client.sync();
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
        a.sync();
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
        client.sync();
        QCOMPARE(descriptors(m_service->processId()), unwatched);
        QVERIFY(QFile::remove(QFile::decodeName(link)));
    }

    // Only a descriptor that may read the folder registers it or joins its
    // watch: one opened with O_PATH needs no more than search rights.
    void descriptorAccess_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("joining");
        const QByteArray a = folder("a");
        const QByteArray file = folder("file");
        for (const bool joining : {false, true}) {
            const char* how = joining ? ", joining" : ", first registration";
            QTest::addRow("O_PATH%s", how) << a << int(O_PATH) << joining;
            QTest::addRow("O_PATH | O_DIRECTORY%s", how) << a << int(O_PATH | O_DIRECTORY) << joining;
        }
        QTest::newRow("file for writing only") << file << int(O_WRONLY) << false;
        QTest::newRow("file for reading") << file << int(O_RDONLY) << false;
    }

    void descriptorAccess()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, flags);
        QFETCH(bool, joining);
        QFile file(QFile::decodeName(folder("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Client owner(QStringLiteral("owner")), caller(QStringLiteral("caller"));
        if (joining)
            QVERIFY(owner.added(path));
        caller.sync();
        const QStringList before = descriptors(m_service->processId());
        QVERIFY(isFalse(caller.addDir(path, path, flags)));
        caller.sync();
        QCOMPARE(descriptors(m_service->processId()), before);
        QCOMPARE(m_kernel.count("notify " + path), joining ? 1 : 0);
        if (joining)
            changesReachOnly(&owner, path, "x", {&caller});
    }

    // A user who may not read a folder of root's watch cannot join it with
    // a descriptor opened with O_PATH.
    void unreadableFolderJoin()
    {
        const QByteArray secret = folder("secret");
        if (MarlinTest::isUnprivilegedRun()) {
            QCOMPARE(open(secret.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), -1);
            QCOMPARE(errno, EACCES);
            Client intruder(QStringLiteral("intruder"));
            QVERIFY(isFalse(intruder.addDir(secret, secret, O_PATH | O_DIRECTORY)));
            QVERIFY(isFalse(intruder.addDir(secret, secret, O_PATH)));
            return;
        }
        if (!MarlinTest::mustDropPrivileges())
            QSKIP("needs root to change users");
        QVERIFY(makeFolder(secret, 0700));
        Client owner(QStringLiteral("owner"));
        QVERIFY(owner.added(secret));
        QCOMPARE(MarlinTest::runUnprivileged(QStringLiteral("unreadableFolderJoin"), {}), 0);
        QCOMPARE(m_kernel.count("notify " + secret), 1);
        changesReachOnly(&owner, secret, "x", {});
    }

    // A user who binds a folder of its own over a watched one, in its own
    // user and mount namespaces, passes the same path and link text: the
    // service tells the folders apart.
    void boundFolderJoin()
    {
        const QByteArray watched = folder("a");
        const QByteArray other = folder("b");
        if (MarlinTest::isUnprivilegedRun()) {
            QCOMPARE(mount(other.constData(), watched.constData(), nullptr, MS_BIND, nullptr), 0);
            struct stat atWatched, atOther;
            QCOMPARE(stat(watched.constData(), &atWatched), 0);
            QCOMPARE(stat(other.constData(), &atOther), 0);
            QCOMPARE(atWatched.st_ino, atOther.st_ino);
            Client intruder(QStringLiteral("intruder"));
            QVERIFY(isFalse(intruder.addDir(watched, watched)));
            return;
        }
        if (!MarlinTest::mustDropPrivileges())
            QSKIP("needs root to change users");
        Client owner(QStringLiteral("owner"));
        QVERIFY(owner.added(watched));
        QCOMPARE(MarlinTest::runUnprivileged(QStringLiteral("boundFolderJoin"), {},
                                             MarlinTest::Unprivileged{65534, true}),
                 0);
        QCOMPARE(m_kernel.count("notify " + watched), 1);
    }

    // A folder renamed away and a new one made at its path: the new one is
    // watched for itself, and each client gets the changes of the folder it
    // registered.
    void newFolderAtAWatchedPath()
    {
        const QByteArray room = folder("pub/room");
        const QByteArray renamed = folder("pub/room-old");
        QVERIFY(makeFolder(room));
        Client user(QStringLiteral("user")), owner(QStringLiteral("owner"));
        QVERIFY(user.added(room));
        QCOMPARE(rename(room.constData(), renamed.constData()), 0);
        QVERIFY(makeFolder(room));
        QVERIFY(owner.added(room));
        QCOMPARE(m_kernel.count("notify " + room), 2);

        changesReachOnly(&owner, room, "new one's", {&user});
        changesReachOnly(&user, renamed, "old one's", {&owner});
        QCOMPARE(user.batches.at(0).first, room);
        QVERIFY(user.added(room));
        changesReachOnly(&owner, room, "both", {});
        QTRY_COMPARE(user.batches.size(), 2);

        owner.removeDir(room);
        owner.sync();
        QCOMPARE(m_kernel.count("closed " + room), 0);
        user.removeDir(room);
        QTRY_COMPARE(m_kernel.count("closed " + room), 2);
    }

    // One client cannot take all the service's descriptors.
    void foldersPerClient()
    {
        const int limit = 64;
        QList<QByteArray> dirs;
        for (int i = 0; i <= limit; ++i) {
            dirs.append(folder("many/" + QByteArray::number(i)));
            QVERIFY(makeFolder(dirs.last()));
        }
        Client greedy(QStringLiteral("greedy"));
        for (int i = 0; i < limit; ++i)
            QVERIFY(greedy.added(dirs.at(i)));
        QVERIFY(!greedy.added(dirs.at(limit)));
        QCOMPARE(m_kernel.count("notify " + dirs.at(limit)), 0);
        // A folder it has is no further one.
        QVERIFY(greedy.added(dirs.at(0)));
        greedy.removeDir(dirs.at(1));
        QVERIFY(greedy.added(dirs.at(limit)));
        changesReachOnly(&greedy, dirs.at(2), "x", {});
    }

    // One user cannot take the service's descriptors with many connections:
    // its connections share one bound, and another user (root here) still
    // adds folders. The service raises its descriptor limit as far as the
    // system lets it, since every user may hold that bound.
    void foldersPerUser()
    {
        const int limit = 64;
        const int connections = 8;
        QList<QByteArray> dirs;
        for (int i = 0; i <= limit * connections; ++i)
            dirs.append(folder("users/" + QByteArray::number(i)));
        if (MarlinTest::isUnprivilegedRun()) {
            QList<QDBusConnection> buses;
            int added = 0;
            for (int c = 0; c < connections; ++c) {
                const QString name = QStringLiteral("greedy") + QString::number(c);
                buses.append(QDBusConnection::connectToBus(QDBusConnection::SystemBus, name));
                for (int i = 0; i < limit; ++i)
                    added += isTrue(callAddDir(buses.last(), dirs.at(c * limit + i), dirs.at(c * limit + i)));
            }
            // Another connection of the user joins a folder that the user
            // watches already: that costs nothing more.
            const bool joined = isTrue(callAddDir(buses.last(), dirs.at(0), dirs.at(0)));
            std::printf("added %d joined %d\n", added, int(joined));
            std::fflush(stdout);
            QFile input;
            QVERIFY(input.open(stdin, QIODevice::ReadOnly));
            input.readAll();
            for (int c = 0; c < connections; ++c)
                QDBusConnection::disconnectFromBus(QStringLiteral("greedy") + QString::number(c));
            return;
        }
        if (!MarlinTest::mustDropPrivileges())
            QSKIP("needs root to change users");
        for (const QByteArray& dir : qAsConst(dirs))
            QVERIFY(makeFolder(dir));
        // Started with the usual soft limit under a higher hard one.
        replaceService(QStringLiteral("prlimit"), {},
                       {QStringLiteral("--nofile=1024:4096"), QStringLiteral("--"), QStringLiteral(SCRIPTED_SERVICE)});
        QFile limits(QStringLiteral("/proc/%1/limits").arg(m_service->processId()));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        const QByteArray table = limits.readAll();
        QVERIFY2(QRegularExpression(QStringLiteral("Max open files +4096 +4096 ")).match(QString::fromLatin1(table)).hasMatch(),
                 table.constData());

        QProcess user;
        user.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        MarlinTest::startUnprivileged(&user, QStringLiteral("foldersPerUser"), {});
        QByteArray output;
        const QRegularExpression counts(QStringLiteral("^added \\d+ joined \\d+$"),
                                        QRegularExpression::MultilineOption);
        while (!counts.match(QString::fromLatin1(output)).hasMatch() && user.waitForReadyRead(120000))
            output += user.readAllStandardOutput();
        QCOMPARE(counts.match(QString::fromLatin1(output)).captured(), QStringLiteral("added 64 joined 1"));
        Client root(QStringLiteral("root"));
        QVERIFY(root.added(dirs.last()));
        QVERIFY(root.added(dirs.at(0)));
        changesReachOnly(&root, dirs.last(), "x", {});
        user.closeWriteChannel();
        QVERIFY(user.waitForFinished(60000));
        QCOMPARE(user.exitCode(), 0);
    }

    // Clients that leave without removeDir are all dropped, however many
    // were there at once (more than the bus's match rules per connection).
    void departedClients()
    {
        const QByteArray dir = folder("a");
        const int perUser = 200; // below the bus's connections per user
        if (MarlinTest::isUnprivilegedRun()) {
            Crowd crowd(QStringLiteral("crowd"), perUser);
            QCOMPARE(crowd.join(dir), perUser);
            std::fputs("joined\n", stdout);
            std::fflush(stdout);
            // They leave when the first run closes the input.
            QFile input;
            QVERIFY(input.open(stdin, QIODevice::ReadOnly));
            input.readAll();
            return;
        }
        if (!MarlinTest::mustDropPrivileges())
            QSKIP("needs root to change users");
        Client first(QStringLiteral("first"));
        first.sync();
        const QStringList before = descriptors(m_service->processId());
        Crowd crowd(QStringLiteral("crowd"), perUser);
        QCOMPARE(crowd.join(dir), perUser);
        // Two more users' crowds ("nobody" and "daemon") join while this one
        // stays.
        std::vector<std::unique_ptr<QProcess>> users;
        for (const unsigned id : {65534u, 1u}) {
            users.push_back(std::make_unique<QProcess>());
            QProcess* user = users.back().get();
            user->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            MarlinTest::startUnprivileged(user, QStringLiteral("departedClients"), {},
                                          MarlinTest::Unprivileged{id, false});
            QByteArray output;
            while (!output.contains("joined\n") && user->waitForReadyRead(60000))
                output += user->readAllStandardOutput();
            QVERIFY2(output.contains("joined\n"), output.constData());
        }
        QCOMPARE(m_kernel.count("notify " + dir), 1);
        for (const auto& user : users) {
            user->closeWriteChannel();
            QVERIFY(user->waitForFinished(60000));
            QCOMPARE(user->exitCode(), 0);
        }
        crowd.leave();
        QTRY_COMPARE_WITH_TIMEOUT(m_kernel.count("closed " + dir), 1, 60000);
        first.sync();
        QCOMPARE(descriptors(m_service->processId()), before);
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
        client.sync();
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
