#pragma once

#include "runtime/appinfo.h"

#include <QObject>
#include <QStringList>

namespace Marlin {

// The object on "/MimeApps": the association store for the bus, and the
// associations dialog.
class MimeAppsObject : public QObject
{
    Q_OBJECT
public:
    explicit MimeAppsObject(QObject* parent = nullptr);
    ~MimeAppsObject() override;

public Q_SLOTS:
    AppInfoList allRegisteredApplications();
    bool setDefaultApplication(const Marlin::AppInfo& appInfo);
    AppInfoList mimeTypeApplications(const QString& mimeType);
    void setAppsForMime(const QString& mimeType, const Marlin::AppInfoList& apps);
    void setDefaultMimeTypeApplication(const QString& mimeType, const Marlin::AppInfo& appInfo);
    Marlin::AppInfo defaultMimeTypeApplication(const QString& mimeType);
    void setDefaultWebBrowserExec(const QString& exec);
    QString defaultWebBrowserExec();
    void setDefaultMailClientExec(const QString& exec);
    QString defaultMailClientExec();
    void setDefaultMailSenderExec(const QString& exec);
    QString defaultMailSenderExec();
    // Shows a dialog of its own and returns at once.
    void callDialog();
    // With preset, the user first sees the dialog on its network tab, modally;
    // the stored command is read when it has closed.
    QString defaultMailClientExec(bool preset);
    QString defaultMailSenderExec(bool preset);

private:
    void runNetworkDialog();
};

} // namespace Marlin
