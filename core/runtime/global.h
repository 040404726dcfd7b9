#pragma once

#include "marlincore_export.h"

#include <QColor>
#include <QRect>
#include <QString>
#include <QStringList>

class QSettings;

namespace Marlin {

class GlobalPrivate;

// The fixed folders and programs of the file manager, and the settings
// object shared by every part of the process on the file manager's
// settings file. Not safe for concurrent use of settings().
class MARLINCORE_EXPORT Global
{
public:
    static Global* ptr();
    virtual ~Global();

    QSettings* settings();

    QString trashTopDirPath();
    QString startMenuDirPath();
    QString toolbarDirPath();
    QString autostartDirPath();
    QString tmpDirPath();
    QString shareDirPath();
    QString pluginsDirPath() const;
    QString dataDir();

    QString shellProgram();
    QStringList shellArgs();
    QString terminalProgram();
    QStringList terminalArgs();
    QStringList terminalDependedApplications();

    QString desktopImagePath();
    int desktopImagePlacement();
    QRect desktopGeometry();
    QColor desktopColor();

private:
    Global();
    Global(const Global&) = delete;
    Global& operator=(const Global&) = delete;

    GlobalPrivate* const d;
};

} // namespace Marlin
