#pragma once

#include "runtime/appinfo.h"

#include <QStringList>

#include <memory>

namespace Marlin {

class MimeAppsCorePrivate;

// The user's MIME-type associations and network programs, kept in the
// mimeapps.list files that every desktop program shares. Reads follow the
// files: another program's change is seen at the next call. A type is one
// type by any of its names: as gio reads them, a key under an alias
// (application/x-pdf) is read for the type (application/pdf); keys are
// written under the type's own name.
class MimeAppsCore
{
public:
    static MimeAppsCore* ptr();
    virtual ~MimeAppsCore();

    AppInfoList allRegisteredApplications();
    // The stored applications of the type first, the default first of them,
    // then the system's.
    AppInfoList mimeTypeApplications(const QString& mimeType);
    AppInfo defaultMimeTypeApplication(const QString& mimeType);
    // The first application becomes the default; command-only ones get a
    // desktop file first. Applications no longer listed are hidden. Records
    // naming neither a desktop file nor a command are skipped: a list of
    // nothing else, or a type without a name, writes nothing.
    void setAppsForMime(const QString& mimeType, const AppInfoList& apps);
    void setDefaultMimeTypeApplication(const QString& mimeType, AppInfo app);
    void setDefaultMimeTypeApplication(const QStringList& mimeTypes, AppInfo app);
    // For every type the application's desktop file lists; false for a
    // command-only application or a file that does not parse.
    bool setDefaultApplication(const AppInfo& app);

    QString defaultWebBrowserExec();
    QString defaultMailClientExec();
    QString defaultMailSenderExec();
    // A null text deletes the key; an empty one is stored and reads unset.
    void setDefaultWebBrowserExec(const QString& exec);
    void setDefaultMailClientExec(const QString& exec);
    void setDefaultMailSenderExec(const QString& exec);

    // One group's ";"-separated list of the type, as the files merge it.
    QStringList readAssociationList(const QString& group, const QString& mimeType);
    // Into the user's general file; an empty list deletes the key.
    void writeAssociationList(const QString& group, const QString& mimeType, const QStringList& list);

    // Whether a command-only application can be stored as a desktop file
    // that other programs load and start too: its program does not hold
    // both "%" and "=".
    static bool isStorable(const AppInfo& app);
    // The desktop-file id: the path below an applications folder with "/"
    // as "-", else the file's full path.
    static QString desktopId(const AppInfo& app);
    // The application of a desktop-file id or path; null when none.
    static AppInfo resolveDesktopId(const QString& id);
    // Where desktop files for commands go; made when missing.
    static QString customApplicationsFolder();

private:
    MimeAppsCore();
    Q_DISABLE_COPY(MimeAppsCore)

    std::unique_ptr<MimeAppsCorePrivate> d;
};

} // namespace Marlin
