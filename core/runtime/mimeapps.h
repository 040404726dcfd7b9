#pragma once

#include "runtime/appinfo.h"
#include "marlincore_export.h"
#include "runtime/serviceinterfacesingletone.h"

#include <QObject>

#include <memory>

namespace Marlin {

class MimeAppsPrivate;

// The process's client of the MIME associations and default programs that
// the open service keeps. Every call but callDialog waits for the service;
// when it cannot be asked, queries give their empty value (false, a null
// string or record, an empty list). Meant for the main thread.
class MARLINCORE_EXPORT MimeApps : public QObject, public ServiceInterfaceSingletone
{
    Q_OBJECT
public:
    static MimeApps* ptr();
    // Deletes the instance; a later ptr() activates and captures anew.
    static void freePtr();
    ~MimeApps() override;

    void setAppsForMime(const QString& mimeType, const AppInfoList& apps);
    bool setDefaultApplication(AppInfo appInfo);
    void setDefaultMimeTypeApplication(const QString& mimeType, AppInfo appInfo);
    AppInfo defaultMimeTypeApplication(const QString& mimeType);
    void setDefaultWebBrowserExec(const QString& exec);
    QString defaultWebBrowserExec();
    void setDefaultMailClientExec(const QString& exec);
    QString defaultMailClientExec();
    void setDefaultMailSenderExec(const QString& exec);
    QString defaultMailSenderExec();
    // Shows the service's associations dialog; not waited for.
    void callDialog();
    AppInfoList allRegisteredApplications();
    AppInfoList mimeTypeApplications(const QString& mimeType);

private:
    MimeApps();
    Q_DISABLE_COPY(MimeApps)

    std::unique_ptr<MimeAppsPrivate> d;
};

} // namespace Marlin
