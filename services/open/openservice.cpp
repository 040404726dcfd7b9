/*
 * Puts two objects with their adaptors on the session bus and takes them off again. The
 * constructor claims the name first, then creates and exports each object. Both the halt handler
 * and the destructor withdraw them through release().
 */
#include "openservice.h"

#include "mimeappsadaptor.h"
#include "mimeappsobject.h"
#include "openadaptor.h"
#include "openobject.h"

#include <QApplication>

namespace Marlin {

namespace {

const QString openPath = QStringLiteral("/Open");
const QString mimeAppsPath = QStringLiteral("/MimeApps");

} // namespace

OpenService::OpenService(QObject* parent)
    : Service(parent), m_connection(QDBusConnection::sessionBus())
{
    // Failures are not fatal: without the name the objects are simply not
    // found, and the idle timer ends the program.
    m_connection.unregisterService(serviceName());
    if (!m_connection.registerService(serviceName()))
        qWarning("wren-open-service: cannot register %s: %s", qPrintable(serviceName()),
                 qPrintable(m_connection.lastError().message()));
    m_connection.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAdaptors);

    m_openObject = new OpenObject(this);
    // ExportAdaptors publishes the adaptors attached to an object, so each is created before its
    // object is registered.
    new OpenAdaptor(m_openObject, this);
    m_connection.registerObject(openPath, m_openObject, QDBusConnection::ExportAdaptors);

    m_mimeAppsObject = new MimeAppsObject(this);
    new MimeAppsAdaptor(m_mimeAppsObject, this);
    m_connection.registerObject(mimeAppsPath, m_mimeAppsObject, QDBusConnection::ExportAdaptors);
}

OpenService::~OpenService()
{
    // The two objects are children, deleted only after this body has run, so their paths go while
    // they still exist.
    release();
    m_connection = QDBusConnection(QString());
}

QString OpenService::serviceName()
{
    return QStringLiteral("kavolinux.marlin.open");
}

void OpenService::haltHandler(Core::HaltReason reason)
{
    Q_UNUSED(reason)
    release();
}

bool OpenService::unloadIsAllowed()
{
    return QApplication::topLevelWidgets().isEmpty();
}

void OpenService::release()
{
    // Safe to repeat: once these are withdrawn, a second call finds nothing to unregister.
    m_connection.unregisterObject(mimeAppsPath);
    m_connection.unregisterObject(openPath);
    m_connection.unregisterService(serviceName());
}

} // namespace Marlin
