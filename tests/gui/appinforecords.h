#pragma once

// Application records as the list and its editor keep them.

#include "runtime/appinfo.h"

namespace MarlinTest {

inline Marlin::AppInfo record(const QString& name, const QString& exec, const QString& icon,
                              const QString& comment, Marlin::AppInfo::Source source,
                              const QString& desktopFile, bool terminal)
{
    Marlin::AppInfo info;
    info.setName(name);
    info.setComment(comment);
    info.setExec(exec);
    info.setIcon(icon);
    info.setSource(source, desktopFile);
    info.setTerminal(terminal);
    return info;
}

// A typed command with its name and icon.
inline Marlin::AppInfo command(const QString& name, const QString& exec, const QString& icon)
{
    return record(name, exec, icon, QString(), Marlin::AppInfo::CommandSource, QString(), false);
}

} // namespace MarlinTest
