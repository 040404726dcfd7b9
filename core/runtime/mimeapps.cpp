/*
 * Forwards each request about MIME associations and default programs to a D-Bus service and keeps
 * no answers of its own. Requests with a result go through query(), which turns every failure into
 * a fallback value; the others go through call(), which drops the reply. The single instance is
 * made on the first ptr() and takes its interface then. Its destructor clears the shared pointer,
 * so ptr() can be used again after freePtr().
 */
#include "runtime/mimeapps.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QSharedPointer>

namespace Marlin {

namespace {
MimeApps* instance = nullptr;
}

class MimeAppsPrivate
{
public:
    // The reply of a blocking call, or value when the service cannot be
    // asked or answers with anything else.
    template<typename T>
    T query(const QString& method, const QVariantList& arguments, const T& value = T()) const
    {
        // The strong reference keeps the interface alive for the length of the call; if it is
        // already gone, the fallback is returned without asking.
        const QSharedPointer<QDBusInterface> mimeApps = mimeAppsInterface.toStrongRef();
        if (!mimeApps)
            return value;
        // The typed reply is invalid both on a D-Bus error and when the answer has another type
        // than T, so both cases lead to the fallback.
        const QDBusReply<T> reply = mimeApps->callWithArgumentList(QDBus::Block, method, arguments);
        return reply.isValid() ? reply.value() : value;
    }

    // The reply is not looked at, so callers cannot learn from here whether the service did what
    // was asked.
    void call(QDBus::CallMode mode, const QString& method, const QVariantList& arguments) const
    {
        if (const QSharedPointer<QDBusInterface> mimeApps = mimeAppsInterface.toStrongRef())
            mimeApps->callWithArgumentList(mode, method, arguments);
    }

    QWeakPointer<QDBusInterface> mimeAppsInterface;
};

MimeApps* MimeApps::ptr()
{
    // There is no lock around the check and the creation, so two threads could each make an
    // instance.
    if (!instance)
        instance = new MimeApps;
    return instance;
}

void MimeApps::freePtr()
{
    // The destructor resets the pointer. Calling this with no instance does nothing.
    delete instance;
}

MimeApps::MimeApps()
    : QObject(nullptr),
      ServiceInterfaceSingletone(QStringLiteral("kavolinux.marlin.open")),
      d(new MimeAppsPrivate)
{
    // Only a weak pointer is kept, so this object does not itself keep the interface alive.
    d->mimeAppsInterface = createInterface(QStringLiteral("/MimeApps"),
                                           QStringLiteral("kavolinux.FileManager.MimeApplications"));
}

MimeApps::~MimeApps()
{
    // Without this, the next ptr() would return the deleted object.
    if (instance == this)
        instance = nullptr;
}

void MimeApps::setAppsForMime(const QString& mimeType, const AppInfoList& apps)
{
    // The list is wrapped in a QVariant because the arguments travel as a QVariantList. Blocking
    // means the service has answered, or the call has failed, when this returns.
    d->call(QDBus::Block, QStringLiteral("setAppsForMime"), {mimeType, QVariant::fromValue(apps)});
}

bool MimeApps::setDefaultApplication(AppInfo appInfo)
{
    // False means either that the service answered so or that it could not be asked.
    return d->query<bool>(QStringLiteral("setDefaultApplication"), {QVariant::fromValue(appInfo)},
                          false);
}

void MimeApps::setDefaultMimeTypeApplication(const QString& mimeType, AppInfo appInfo)
{
    d->call(QDBus::Block, QStringLiteral("setDefaultMimeTypeApplication"),
            {mimeType, QVariant::fromValue(appInfo)});
}

AppInfo MimeApps::defaultMimeTypeApplication(const QString& mimeType)
{
    return d->query<AppInfo>(QStringLiteral("defaultMimeTypeApplication"), {mimeType});
}

void MimeApps::setDefaultWebBrowserExec(const QString& exec)
{
    d->call(QDBus::Block, QStringLiteral("setDefaultWebBrowserExec"), {exec});
}

QString MimeApps::defaultWebBrowserExec()
{
    // An empty string can be the service's own answer or the sign of a failed call; the two look
    // the same here.
    return d->query<QString>(QStringLiteral("defaultWebBrowserExec"), {});
}

void MimeApps::setDefaultMailClientExec(const QString& exec)
{
    d->call(QDBus::Block, QStringLiteral("setDefaultMailClientExec"), {exec});
}

QString MimeApps::defaultMailClientExec()
{
    return d->query<QString>(QStringLiteral("defaultMailClientExec"), {});
}

void MimeApps::setDefaultMailSenderExec(const QString& exec)
{
    d->call(QDBus::Block, QStringLiteral("setDefaultMailSenderExec"), {exec});
}

QString MimeApps::defaultMailSenderExec()
{
    return d->query<QString>(QStringLiteral("defaultMailSenderExec"), {});
}

void MimeApps::callDialog()
{
    // NoBlock returns at once, so the caller is not held up while the dialog is open.
    d->call(QDBus::NoBlock, QStringLiteral("callDialog"), {});
}

AppInfoList MimeApps::allRegisteredApplications()
{
    // An empty list does not prove that no programs are registered, as a failed call gives the
    // same.
    return d->query<AppInfoList>(QStringLiteral("allRegisteredApplications"), {});
}

AppInfoList MimeApps::mimeTypeApplications(const QString& mimeType)
{
    return d->query<AppInfoList>(QStringLiteral("mimeTypeApplications"), {mimeType});
}

} // namespace Marlin
