/*
 * D-Bus front of the MIME associations: a call arriving on the bus takes the service's unload
 * lock, goes straight to the MimeAppsObject and returns its answer unchanged. No state is kept
 * here beyond the two pointers. The one thing altered on the way is the text given to the three
 * exec setters, which passes through storedText() first.
 */
#include "mimeappsadaptor.h"

#include "mimeappsobject.h"
#include "runtime/unloadlocker_p.h"

namespace Marlin {

namespace {

// Turns a null QString into an empty one that is not null and passes any other text through. Both
// answer true to isEmpty(), so only isNull() tells them apart further down.
QString storedText(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

MimeAppsAdaptor::MimeAppsAdaptor(MimeAppsObject* object, Service* service)
    : QDBusAbstractAdaptor(object), m_object(object), m_service(service)
{
    setAutoRelaySignals(true);
}

AppInfoList MimeAppsAdaptor::allRegisteredApplications()
{
    // A named local, so that the lock lasts until the result has been built. An unnamed temporary
    // would let it go at the end of this statement, before the work starts. The other methods
    // follow the same pattern.
    const UnloadLocker lock(m_service);
    return m_object->allRegisteredApplications();
}

bool MimeAppsAdaptor::setDefaultApplication(const AppInfo& appInfo)
{
    const UnloadLocker lock(m_service);
    return m_object->setDefaultApplication(appInfo);
}

AppInfoList MimeAppsAdaptor::mimeTypeApplications(const QString& mimeType)
{
    const UnloadLocker lock(m_service);
    return m_object->mimeTypeApplications(mimeType);
}

void MimeAppsAdaptor::setAppsForMime(const QString& mimeType, const AppInfoList& apps)
{
    const UnloadLocker lock(m_service);
    m_object->setAppsForMime(mimeType, apps);
}

void MimeAppsAdaptor::setDefaultMimeTypeApplication(const QString& mimeType, const AppInfo& appInfo)
{
    const UnloadLocker lock(m_service);
    m_object->setDefaultMimeTypeApplication(mimeType, appInfo);
}

AppInfo MimeAppsAdaptor::defaultMimeTypeApplication(const QString& mimeType)
{
    const UnloadLocker lock(m_service);
    return m_object->defaultMimeTypeApplication(mimeType);
}

void MimeAppsAdaptor::setDefaultWebBrowserExec(const QString& exec)
{
    const UnloadLocker lock(m_service);
    m_object->setDefaultWebBrowserExec(storedText(exec));
}

QString MimeAppsAdaptor::defaultWebBrowserExec()
{
    const UnloadLocker lock(m_service);
    return m_object->defaultWebBrowserExec();
}

void MimeAppsAdaptor::setDefaultMailClientExec(const QString& exec)
{
    const UnloadLocker lock(m_service);
    m_object->setDefaultMailClientExec(storedText(exec));
}

QString MimeAppsAdaptor::defaultMailClientExec()
{
    const UnloadLocker lock(m_service);
    return m_object->defaultMailClientExec();
}

void MimeAppsAdaptor::setDefaultMailSenderExec(const QString& exec)
{
    const UnloadLocker lock(m_service);
    m_object->setDefaultMailSenderExec(storedText(exec));
}

QString MimeAppsAdaptor::defaultMailSenderExec()
{
    const UnloadLocker lock(m_service);
    return m_object->defaultMailSenderExec();
}

void MimeAppsAdaptor::callDialog()
{
    const UnloadLocker lock(m_service);
    m_object->callDialog();
}

} // namespace Marlin
