#pragma once

#include "runtime/haltreason.h"
#include "marlincore_export.h"

#include <QDBusContext>
#include <QObject>

#include <memory>

namespace Marlin {

class ServicePrivate;

// Base of the root object of every session-bus service program. The program
// stays alive while a client that captured it is on the bus, while one of its
// D-Bus methods runs (lockUnloader/unlockUnloader) and while the derived
// class vetoes; otherwise it quits once the idle period has passed.
class MARLINCORE_EXPORT Service : public QObject, protected QDBusContext
{
    Q_OBJECT
public:
    explicit Service(QObject* parent = nullptr);
    ~Service() override;

    // Every D-Bus method of a derived service is bracketed by these two.
    void lockUnloader();
    void unlockUnloader();
    // Restarts the idle period unless a method holds the lock.
    void recallUnloader();
    // Whether a method runs or the derived class vetoes: all that keeps
    // the service from quitting once no client holds it.
    bool isBusy();

    void wrappedHaltHandler(Core::HaltReason reason);

protected:
    // Clean-up when the process is halted by a signal; empty here.
    virtual void haltHandler(Core::HaltReason reason);
    // A derived service returns false while it must not quit.
    virtual bool unloadIsAllowed();

public Q_SLOTS:
    // Records the calling client until it leaves the bus.
    void capture();
    // Gives up the bus name and objects; called when the program quits.
    virtual void release() = 0;

private Q_SLOTS:
    void unloaderTimeout();
    void slotCallingServiceUnregistered(const QString& service);
    void busDisconnected();

private:
    friend class ServiceAdaptor;
    std::unique_ptr<ServicePrivate> d;
};

} // namespace Marlin
