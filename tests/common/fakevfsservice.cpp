/*
 * Plays a D-Bus service inside the test process: the test stores answers by object and method, and
 * a second thread looks them up as calls arrive. FakeVfsObject receives each message and passes it
 * to FakeVfsService::answer(), which records the arguments and then picks a handler's result, an
 * error or a reply. The answers and recorded calls are shared by both threads and guarded by one
 * mutex; the client interfaces are not. start() must succeed before calls are served, and the
 * destructor takes things down in reverse. The free functions at the end fill the fake with a
 * ready set of places.
 */
#include "fakevfsservice.h"

#include "clients/archivemount.h"
#include "networkplacev2.h"
#include "vfs.h"
#include "clients/vfsserviceinterface.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

namespace MarlinTest {

// Serves every call to one object path from the service's thread.
class FakeVfsObject : public QDBusVirtualObject
{
public:
    FakeVfsObject(FakeVfsService* service, const QString& name)
        : m_service(service)
        , m_name(name)
    {
    }

    QString name() const { return m_name; }

    QString introspect(const QString& path) const override
    {
        Q_UNUSED(path);
        return QString();
    }

    // Runs in the service's thread. Returning true tells Qt that the call is dealt with, so the
    // answer has to be sent here; returning false leaves other message types to Qt.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        QDBusConnection(connection).send(m_service->answer(m_name, message));
        return true;
    }

private:
    FakeVfsService* const m_service;
    const QString m_name;
};

Marlin::NetworkResource networkResource(const QString& device, const QString& mountPoint, int type)
{
    Marlin::NetworkResource resource;
    resource.device = device;
    resource.mountPoint = mountPoint;
    resource.type = type;
    return resource;
}

bool writeVfsSettings(const QByteArray& contents)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/norvale");
    if (!QDir().mkpath(folder))
        return false;
    QFile file(folder + QStringLiteral("/marlin-vfs.conf"));
    // An existing file is replaced. A failed or partial write gives a different number than
    // contents.size() and so returns false.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(contents) == contents.size();
}

// The interface is not part of the key: "SmbBrowser" and "hosts" give "SmbBrowser.hosts", and the
// root object, whose name is empty, gives ".hosts".
static QString key(const QString& object, const QString& method)
{
    return object + QLatin1Char('.') + method;
}

// Qt shares connections by name, so deriving it from the service name gives fakes of different
// services separate connections.
FakeVfsService::FakeVfsService(const QString& serviceName)
    : m_serviceName(serviceName)
    , m_connectionName(QStringLiteral("fake-vfs-service-") + serviceName)
{
}

// The order matters: the name and objects leave the bus first, then the thread ends, and only then
// are the objects that live in it deleted. wait() returns only after a running handler has
// finished, so a test must let a blocked handler go before this.
FakeVfsService::~FakeVfsService()
{
    releaseInterfaces();
    QDBusConnection connection(m_connectionName);
    if (connection.isConnected()) {
        connection.unregisterService(m_serviceName);
        for (FakeVfsObject* object : qAsConst(m_objects))
            connection.unregisterObject(QLatin1Char('/') + object->name());
        if (m_root)
            connection.unregisterObject(QStringLiteral("/"));
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
    qDeleteAll(m_objects);
    delete m_root;
    delete m_thread;
}

QStringList FakeVfsService::objectNames()
{
    return {QStringLiteral("StoragePlacesManager"),    QStringLiteral("FavoritePlacesManager"),
            QStringLiteral("SmbBrowser"),              QStringLiteral("FuseMountsManager"),
            QStringLiteral("NetworkPlacesManager"),    QStringLiteral("NetworkMountsManager"),
            QStringLiteral("ArchiveMountsManager"),    QStringLiteral("NetworkResourcesManager"),
            QStringLiteral("KioFuseMountsManager")};
}

QString FakeVfsService::interfaceName(const QString& object)
{
    return QLatin1String("kavolinux.FileManager.") + object;
}

// On failure, what was made so far stays in the members, and the destructor frees it.
bool FakeVfsService::start()
{
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!connection.isConnected())
        return false;
    m_thread = new QThread;
    m_thread->start();
    for (const QString& name : objectNames()) {
        auto* object = new FakeVfsObject(this, name);
        // Qt delivers calls in the thread the object lives in, so the move comes before the
        // registration; otherwise a blocking call from the test's thread would wait for itself.
        object->moveToThread(m_thread);
        m_objects.append(object);
        if (!connection.registerVirtualObject(QLatin1Char('/') + name, object))
            return false;
    }
    m_root = new FakeVfsObject(this, rootObject());
    m_root->moveToThread(m_thread);
    if (!connection.registerVirtualObject(QStringLiteral("/"), m_root))
        return false;
    // The name comes last, so that a client that sees it appear finds every object already in
    // place.
    return connection.registerService(m_serviceName);
}

// The connection, the thread and the registered objects stay, so the bus name keeps its owner
// between tests.
void FakeVfsService::reset()
{
    releaseInterfaces();
    QMutexLocker lock(&m_mutex);
    m_answers.clear();
    m_calls.clear();
}

bool FakeVfsService::isConnected() const
{
    return QDBusConnection(m_connectionName).isConnected();
}

// The interfaces of the root object.
static bool isRootInterface(const QString& interface)
{
    return interface == QLatin1String("kavolinux.FileManager.FileSystem")
        || interface == QLatin1String("kavolinux.FileManager.Service");
}

// Replaces any earlier answer of the method, whether reply, error or handler. The empty error name
// and empty handler are what make answer() treat it as a plain reply.
void FakeVfsService::setReply(const QString& object, const QString& method,
                              const QVariantList& arguments)
{
    QMutexLocker lock(&m_mutex);
    m_answers.insert(key(object, method), Answer{arguments, QString(), QString(), Handler()});
}

void FakeVfsService::setError(const QString& object, const QString& method, const QString& name,
                              const QString& message)
{
    QMutexLocker lock(&m_mutex);
    m_answers.insert(key(object, method), Answer{QVariantList(), name, message, Handler()});
}

void FakeVfsService::setHandler(const QString& object, const QString& method,
                                const Handler& handler)
{
    QMutexLocker lock(&m_mutex);
    m_answers.insert(key(object, method), Answer{QVariantList(), QString(), QString(), handler});
}

QList<QVariantList> FakeVfsService::calls(const QString& object, const QString& method) const
{
    QMutexLocker lock(&m_mutex);
    // value() returns a copy, and an empty list for a method never called, without adding an
    // entry.
    return m_calls.value(key(object, method));
}

int FakeVfsService::callCount(const QString& object, const QString& method) const
{
    // calls() takes the mutex, which is not recursive, so it must not be locked here as well.
    return calls(object, method).size();
}

int FakeVfsService::totalCallCount() const
{
    QMutexLocker lock(&m_mutex);
    int count = 0;
    for (const QList<QVariantList>& calls : m_calls)
        count += calls.size();
    return count;
}

// Called from the service's thread for each method call. The lock covers only the recording and
// the lookup; the answer is copied out, so the test may replace it while a handler runs.
QDBusMessage FakeVfsService::answer(const QString& object, const QDBusMessage& call)
{
    Answer answer;
    bool known;
    {
        QMutexLocker lock(&m_mutex);
        const QString k = key(object, call.member());
        // Recorded before the lookup, so calls that end in an "unknown method" error are counted
        // too.
        m_calls[k].append(call.arguments());
        // A stored answer is not enough: the call must also name the right interface. A call of
        // "hosts" on "/SmbBrowser" with another interface, or with none, is unknown.
        known = m_answers.contains(k)
            && (object == rootObject() ? isRootInterface(call.interface())
                                       : call.interface() == interfaceName(object));
        if (known)
            answer = m_answers.value(k);
    }
    if (!known)
        return call.createErrorReply(QDBusError::UnknownMethod, call.member());
    // The handler may block until the test lets it go: run it unlocked.
    if (answer.handler)
        return answer.handler(call);
    if (!answer.errorName.isEmpty())
        return call.createErrorReply(answer.errorName, answer.errorMessage);
    return call.createReply(answer.arguments);
}

bool FakeVfsService::emitSignal(const QString& object, const QString& name,
                                const QVariantList& arguments)
{
    // The root object's signal is the file system's notifyWatchersSignal.
    const QString interface = object == rootObject()
        ? QStringLiteral("kavolinux.FileManager.FileSystem")
        : interfaceName(object);
    // The root object's empty name leaves just "/" as the path, while "SmbBrowser" gives
    // "/SmbBrowser".
    QDBusMessage message = QDBusMessage::createSignal(QLatin1Char('/') + object, interface, name);
    message.setArguments(arguments);
    // True means that the message was queued for sending, not that a client has received it.
    return QDBusConnection(m_connectionName).send(message);
}

// Each call makes a new interface, even for the same object, and the list shares its ownership.
// The list has no lock, so use this from the test's thread only.
QSharedPointer<Marlin::VFSServiceInterface> FakeVfsService::interface(const QString& object)
{
    m_interfaces.append(QSharedPointer<Marlin::VFSServiceInterface>::create(
        m_serviceName, QLatin1Char('/') + object, interfaceName(object),
        QDBusConnection::sessionBus()));
    return m_interfaces.constLast();
}

void FakeVfsService::releaseInterfaces()
{
    m_interfaces.clear();
}

Marlin::StoragePlaceList panelStoragePlaces(const QString& stickMountPoint)
{
    using namespace Marlin;
    StoragePlace stick;
    stick.m_name = QStringLiteral("Stick");
    stick.m_udi = QStringLiteral("/dev/sdx1");
    stick.m_type = StoragePlace::UsbDisk;
    stick.m_mounted = true;
    stick.m_mountable = true;
    stick.m_mountPoint = stickMountPoint;
    // The copy keeps the stick's type and its mountable flag; only the name, the device and the
    // mount state differ.
    StoragePlace card = stick;
    card.m_name = QStringLiteral("Card");
    card.m_udi = QStringLiteral("/dev/sdy1");
    card.m_mounted = false;
    card.m_mountPoint.clear();
    return {stick, card};
}

bool setStoragePlacesPresent(FakeVfsService& service, const Marlin::StoragePlaceList& places,
                             bool present)
{
    using namespace Marlin;
    for (const StoragePlace& place : places) {
        if (!service.emitSignal(QStringLiteral("StoragePlacesManager"),
                                present ? QStringLiteral("storagePlaceAdded")
                                        : QStringLiteral("storagePlaceRemoved"),
                                {QVariant::fromValue(place)}))
            return false;
    }
    // The wait compares totals, so places must be all the storage devices there are: for two
    // places it waits for 2 after adding and for 0 after removing. If others remained listed, it
    // would time out and return false.
    const int wanted = present ? places.size() : 0;
    // qWaitFor() runs the event loop while it waits, which lets the signals sent above reach the
    // VFS object.
    return QTest::qWaitFor([wanted] {
        return VFS::ptr()->childs(VFS::ptr()->storageDevicesEntry(), VFS::EntryChildFilters())
                   .size()
            == wanted;
    });
}

// Only stores answers; nothing is sent to clients.
void setPanelPlaces(FakeVfsService& service, const QString& stickMountPoint,
                    const QString& favouriteLocalPath, const Marlin::StringMap& shares)
{
    using namespace Marlin;
    const StoragePlaceList storage = panelStoragePlaces(stickMountPoint);
    service.setReply(QStringLiteral("StoragePlacesManager"),
                     QStringLiteral("availableStoragePlaces"),
                     {QVariant::fromValue(storage)});
    const QString browser = QStringLiteral("SmbBrowser");
    service.setReply(browser, QStringLiteral("workgroups"), {QStringList{QStringLiteral("WG1")}});
    // Answers do not depend on a call's arguments: whichever workgroup is asked for, the host is
    // "H1", and whichever host is asked for, the shares are the same.
    service.setReply(browser, QStringLiteral("hosts"), {QStringList{QStringLiteral("H1")}});
    service.setReply(browser, QStringLiteral("shares"), {QVariant::fromValue(shares)});
    service.setReply(browser, QStringLiteral("hostIp"), {QString()});
    // An empty reply still counts as an answer; without it the call would fail as an unknown
    // method.
    for (const char* method : {"rescan", "rescanWorkgroup", "rescanHost"})
        service.setReply(browser, QLatin1String(method), {});
    const NetworkPlaceV2 favourite(1000, QStringLiteral("fav"), QStringLiteral("ftp://srv/pub"),
                                   favouriteLocalPath);
    service.setReply(QStringLiteral("NetworkPlacesManager"), QStringLiteral("networkPlaces"),
                     {QVariant::fromValue(NetworkPlaceListV2{favourite})});
    // The empty lists here and below are stored for the same reason: "none" has to be a successful
    // reply, not an error.
    service.setReply(QStringLiteral("NetworkResourcesManager"), QStringLiteral("networkResources"),
                     {QVariant::fromValue(NetworkResourceList())});
    service.setReply(QStringLiteral("ArchiveMountsManager"), QStringLiteral("mounts"),
                     {QVariant::fromValue(ArchiveMounts())});
}

} // namespace MarlinTest
