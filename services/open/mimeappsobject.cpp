/*
 * Passes the association calls straight to the one MimeAppsCore and keeps no state of its own. It
 * also opens the associations dialog in two ways: callDialog() leaves a window open and returns,
 * while runNetworkDialog() blocks until the user has closed it. The preset overloads use the
 * blocking way and then read the store.
 */
#include "mimeappsobject.h"

#include "mimeappscore.h"
#include "mimeappsdialog.h"

namespace Marlin {

MimeAppsObject::MimeAppsObject(QObject* parent) : QObject(parent) {}

MimeAppsObject::~MimeAppsObject() = default;

AppInfoList MimeAppsObject::allRegisteredApplications()
{
    return MimeAppsCore::ptr()->allRegisteredApplications();
}

bool MimeAppsObject::setDefaultApplication(const AppInfo& appInfo)
{
    return MimeAppsCore::ptr()->setDefaultApplication(appInfo);
}

AppInfoList MimeAppsObject::mimeTypeApplications(const QString& mimeType)
{
    return MimeAppsCore::ptr()->mimeTypeApplications(mimeType);
}

void MimeAppsObject::setAppsForMime(const QString& mimeType, const AppInfoList& apps)
{
    MimeAppsCore::ptr()->setAppsForMime(mimeType, apps);
}

void MimeAppsObject::setDefaultMimeTypeApplication(const QString& mimeType, const AppInfo& appInfo)
{
    MimeAppsCore::ptr()->setDefaultMimeTypeApplication(mimeType, appInfo);
}

AppInfo MimeAppsObject::defaultMimeTypeApplication(const QString& mimeType)
{
    return MimeAppsCore::ptr()->defaultMimeTypeApplication(mimeType);
}

void MimeAppsObject::setDefaultWebBrowserExec(const QString& exec)
{
    MimeAppsCore::ptr()->setDefaultWebBrowserExec(exec);
}

QString MimeAppsObject::defaultWebBrowserExec()
{
    return MimeAppsCore::ptr()->defaultWebBrowserExec();
}

void MimeAppsObject::setDefaultMailClientExec(const QString& exec)
{
    MimeAppsCore::ptr()->setDefaultMailClientExec(exec);
}

QString MimeAppsObject::defaultMailClientExec()
{
    return MimeAppsCore::ptr()->defaultMailClientExec();
}

void MimeAppsObject::setDefaultMailSenderExec(const QString& exec)
{
    MimeAppsCore::ptr()->setDefaultMailSenderExec(exec);
}

QString MimeAppsObject::defaultMailSenderExec()
{
    return MimeAppsCore::ptr()->defaultMailSenderExec();
}

void MimeAppsObject::callDialog()
{
    auto* dialog = new MimeAppsDialog(false, nullptr);
    // The dialog has no parent, so this attribute is what frees it; its destructor also stores the
    // window size.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(false);
    dialog->show();
}

QString MimeAppsObject::defaultMailClientExec(bool preset)
{
    // Ok saves before exec() returns, so the read below gives the new command; after Cancel it
    // gives the one stored before.
    if (preset)
        runNetworkDialog();
    return defaultMailClientExec();
}

QString MimeAppsObject::defaultMailSenderExec(bool preset)
{
    if (preset)
        runNetworkDialog();
    return defaultMailSenderExec();
}

void MimeAppsObject::runNetworkDialog()
{
    // The dialog can live on the stack because exec() runs its own event loop until the dialog
    // closes.
    MimeAppsDialog dialog(true, nullptr);
    dialog.exec();
}

} // namespace Marlin
