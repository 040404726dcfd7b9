#pragma once

// A stand-in for the VFS service on the test's private session bus. It owns
// the service's bus name on a connection of its own and serves the manager
// objects ("/FavoritePlacesManager" ...) from a thread of its own, so that a
// blocking call from the test's thread gets its answer. What each method
// answers is set by the test; every call is recorded; signals are sent on
// request.
//
// Start one fake for a whole test program and reset() it between tests: the
// clients' connection follows the owner of the bus name with some delay, so
// a name that changes hands from test to test loses signals.

#include "networkresource.h"
#include "storageplace.h"
#include "stringmaps.h"

#include <QDBusMessage>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>

class QThread;

namespace Marlin {
class VFSServiceInterface;
}

namespace MarlinTest {

class FakeVfsObject;

// A mounted network resource as the service lists it.
Marlin::NetworkResource networkResource(const QString& device, const QString& mountPoint,
                                        int type);

// Writes the user's VFS settings file ("norvale/marlin-vfs.conf" in the
// configuration folder); the VFS object reads it when it is first made.
bool writeVfsSettings(const QByteArray& contents);

class FakeVfsService;

// The places that the panels' tests share: a mounted stick "Stick" on
// stickMountPoint and an unmounted card "Card"; the Samba network with the
// workgroup "WG1", its host "H1" and that host's shares; a favourite network
// place "fav" (ftp://srv/pub) mounted on favouriteLocalPath; no network
// resources and no archive mounts. The rescans are answered; their end
// signals are the test's to send.
void setPanelPlaces(FakeVfsService& service, const QString& stickMountPoint,
                    const QString& favouriteLocalPath,
                    const Marlin::StringMap& shares = Marlin::StringMap());

// The two storage devices of setPanelPlaces.
Marlin::StoragePlaceList panelStoragePlaces(const QString& stickMountPoint);
// Adds or removes the places through the service's signals and waits until
// the VFS object lists as many storage devices.
bool setStoragePlacesPresent(FakeVfsService& service, const Marlin::StoragePlaceList& places,
                             bool present);

class FakeVfsService
{
public:
    // A handler answers a call with a reply or error message made from it.
    using Handler = std::function<QDBusMessage(const QDBusMessage& call)>;

    explicit FakeVfsService(const QString& serviceName = QStringLiteral("kavolinux.marlin.vfs"));
    ~FakeVfsService();

    // Registers the manager objects and then the bus name.
    bool start();
    QString serviceName() const { return m_serviceName; }
    // Forgets the answers, the recorded calls and the interfaces.
    void reset();

    // The answers. A method without answer gets an "unknown method" error.
    void setReply(const QString& object, const QString& method, const QVariantList& arguments);
    void setError(const QString& object, const QString& method, const QString& name,
                  const QString& message);
    void setHandler(const QString& object, const QString& method, const Handler& handler);

    // The arguments of every call of object's method so far, oldest first.
    QList<QVariantList> calls(const QString& object, const QString& method) const;
    int callCount(const QString& object, const QString& method) const;
    // Calls of any method of any object.
    int totalCallCount() const;

    // Sends the object's signal of the manager's interface.
    bool emitSignal(const QString& object, const QString& name, const QVariantList& arguments);

    // A client interface of the object on the default session connection.
    // Like the VFS object, the fake keeps it until releaseInterfaces().
    QSharedPointer<Marlin::VFSServiceInterface> interface(const QString& object);
    void releaseInterfaces();

    // The manager objects, by name.
    static QStringList objectNames();
    // The root object "/", which has the FileSystem and Service interfaces;
    // name it as the object of the calls above.
    static QString rootObject() { return QString(); }
    bool isConnected() const;
    static QString interfaceName(const QString& object);

    // Used by the served objects.
    QDBusMessage answer(const QString& object, const QDBusMessage& call);

private:
    struct Answer
    {
        QVariantList arguments;
        QString errorName;
        QString errorMessage;
        Handler handler;
    };

    const QString m_serviceName;
    const QString m_connectionName;
    QThread* m_thread = nullptr;
    QList<FakeVfsObject*> m_objects;
    FakeVfsObject* m_root = nullptr;
    mutable QMutex m_mutex;
    QHash<QString, Answer> m_answers;
    QHash<QString, QList<QVariantList>> m_calls;
    QList<QSharedPointer<Marlin::VFSServiceInterface>> m_interfaces;
};

} // namespace MarlinTest
