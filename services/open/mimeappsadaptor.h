#pragma once

#include "runtime/appinfo.h"

#include <QDBusAbstractAdaptor>

namespace Marlin {

class MimeAppsObject;
class Service;

// The "kavolinux.FileManager.MimeApplications" interface of "/MimeApps".
// Every method holds the service's unload lock while it runs.
class MimeAppsAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kavolinux.FileManager.MimeApplications")
public:
    MimeAppsAdaptor(MimeAppsObject* object, Service* service);

public Q_SLOTS:
    Marlin::AppInfoList allRegisteredApplications();
    bool setDefaultApplication(const Marlin::AppInfo& appInfo);
    Marlin::AppInfoList mimeTypeApplications(const QString& mimeType);
    void setAppsForMime(const QString& mimeType, const Marlin::AppInfoList& apps);
    void setDefaultMimeTypeApplication(const QString& mimeType, const Marlin::AppInfo& appInfo);
    Marlin::AppInfo defaultMimeTypeApplication(const QString& mimeType);
    // A text from the bus is never null: "" is stored as an empty value,
    // which reads as unset; only the editor deletes the key.
    void setDefaultWebBrowserExec(const QString& exec);
    QString defaultWebBrowserExec();
    void setDefaultMailClientExec(const QString& exec);
    QString defaultMailClientExec();
    void setDefaultMailSenderExec(const QString& exec);
    QString defaultMailSenderExec();
    void callDialog();

private:
    MimeAppsObject* const m_object;
    Service* const m_service;
};

} // namespace Marlin
