/*
 * Turns the desktop's numeric folder and session kinds into answers from Qt's standard paths and
 * the environment. The functions keep no state and create no folders, so a returned path need not
 * exist yet.
 */
#include "wrencore.h"

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>

#include <cstdlib>

// Points to a string literal, which callers must not free.
const char* GetOrganization()
{
    return "norvale";
}

static std::string utf8(const QString& s)
{
    return s.toStdString();
}

std::string GetWrenDir(int kind)
{
    switch (kind) {
    case WrenTempDir:
        return utf8(QDir::tempPath());
    case WrenStartMenuDir:
        return utf8(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    case WrenDesktopDir:
        return utf8(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    case WrenDocumentsDir:
        return utf8(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    case WrenTrashDir:
        // The folder that holds the trashed objects themselves; its parent
        // (the trash registry's top folder) also keeps their records.
        return utf8(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                    + QStringLiteral("/Trash/files"));
    // With the usual data folder this gives ~/.local/share/wren/toolbar.
    case WrenToolBarDir:
        return utf8(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                    + QStringLiteral("/wren/toolbar"));
    case WrenAutostartDir:
        return utf8(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    + QStringLiteral("/autostart"));
    default:
        return std::string();
    }
}

int whatWrenSession()
{
    // ok stays false when the variable is unset or not a number. Any other number is passed on
    // unchecked, so callers can receive values outside WrenSessionKind.
    bool ok = false;
    const int kind = qEnvironmentVariableIntValue("WREN_SESSION_KIND", &ok);
    return ok ? kind : WrenOrdinarySession;
}
