#pragma once

#include "runtime/service.h"

#include <QDBusConnection>

namespace Marlin {

class MimeAppsObject;
class OpenObject;

// The root object of wren-open-service: takes the bus name and exports
// itself at "/", the opener at "/Open" and the association store at
// "/MimeApps" before the event loop runs.
class OpenService : public Service
{
    Q_OBJECT
public:
    explicit OpenService(QObject* parent = nullptr);
    ~OpenService() override;

    static QString serviceName();

    OpenObject* openObject() const { return m_openObject; }
    MimeAppsObject* mimeAppsObject() const { return m_mimeAppsObject; }

protected:
    void haltHandler(Core::HaltReason reason) override;
    // Any window of the service, shown or not, keeps it: a dialog or box
    // runs inside a call or waits for its user.
    bool unloadIsAllowed() override;

public Q_SLOTS:
    // Gives up "/MimeApps", "/Open" and the name; "/" goes with the object.
    void release() override;

private:
    QDBusConnection m_connection;
    OpenObject* m_openObject = nullptr;
    MimeAppsObject* m_mimeAppsObject = nullptr;
};

} // namespace Marlin
