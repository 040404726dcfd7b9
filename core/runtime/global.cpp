#include "runtime/global.h"
#include "runtime/global_p.h"

#include "marlinpaths.h"
#include "wrencore.h"
#include "wrentrash.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace Marlin {

// The system-wide settings, which every account's own file falls back to,
// live in the first XDG config folder as the desktop's other files do.
static bool useXdgSystemSettings()
{
    const QStringList dirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS"))
                                 .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString first = dirs.isEmpty() ? QStringLiteral("/etc/xdg") : dirs.first();
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, first);
    return true;
}

class GlobalPrivate
{
public:
    const bool systemPathSet = useXdgSystemSettings();
    // The file manager's own settings file, also read by Settings.
    QSettings settings { QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("norvale"),
                         QStringLiteral("marlin") };
};

namespace {
Global* createdGlobal = nullptr;
}

Global* existingGlobal()
{
    return createdGlobal;
}

Global::Global()
    : d(new GlobalPrivate)
{
    createdGlobal = this;
}

Global::~Global()
{
    delete d;
}

Global* Global::ptr()
{
    // Never destroyed: the exit routine still writes its settings back.
    static Global* const instance = new Global;
    return instance;
}

QSettings* Global::settings()
{
    return &d->settings;
}

// Folder paths are bytes: a home folder that is not UTF-8 must survive.
static QString wrenDir(int kind)
{
    return QFile::decodeName(QByteArray::fromStdString(GetWrenDir(kind)));
}

QString Global::trashTopDirPath()
{
    return QFile::decodeName(WrenTrash::getTopDirPath());
}

QString Global::startMenuDirPath()
{
    return wrenDir(WrenStartMenuDir);
}

QString Global::toolbarDirPath()
{
    return wrenDir(WrenToolBarDir);
}

QString Global::autostartDirPath()
{
    return wrenDir(WrenAutostartDir);
}

QString Global::tmpDirPath()
{
    return wrenDir(WrenTempDir);
}

QString Global::shareDirPath()
{
    return QStringLiteral(MARLIN_DATA_DIR);
}

QString Global::pluginsDirPath() const
{
    return QStringLiteral(MARLIN_PLUGINS_DIR);
}

QString Global::dataDir()
{
    return QDir::homePath() + QLatin1String("/.marlin");
}

QString Global::shellProgram()
{
    return QStringLiteral("/bin/sh");
}

QStringList Global::shellArgs()
{
    return { QStringLiteral("-c") };
}

QString Global::terminalProgram()
{
    return QStringLiteral("xterm");
}

QStringList Global::terminalArgs()
{
    return { QStringLiteral("-e") };
}

QStringList Global::terminalDependedApplications()
{
    return { QStringLiteral("mc"), QStringLiteral("ssh"), QStringLiteral("mcedit") };
}

QString Global::desktopImagePath()
{
    return QStringLiteral(":/pics/wren-default.png");
}

int Global::desktopImagePlacement()
{
    return 2;
}

QRect Global::desktopGeometry()
{
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    return screen ? screen->geometry() : QRect();
}

QColor Global::desktopColor()
{
    return QColor(70, 70, 70);
}

} // namespace Marlin
