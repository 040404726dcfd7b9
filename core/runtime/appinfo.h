#pragma once

#include "marlincore_export.h"

#include <QList>
#include <QMetaType>
#include <QString>

class QDBusArgument;
class QDebug;

namespace Marlin {

// Describes one application: read from a desktop file, or a bare command
// typed by the user. Crosses D-Bus as (sssssib).
class MARLINCORE_EXPORT AppInfo
{
public:
    enum Source {
        DesktopFileSource = 0,
        CommandSource = 1,
    };

    AppInfo() = default;

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString comment() const { return m_comment; }
    void setComment(const QString& comment) { m_comment = comment; }
    QString exec() const { return m_exec; }
    // Also names a record that has no name yet after the command.
    void setExec(const QString& exec);
    QString icon() const { return m_icon; }
    // Falls back to "system-run" when the icon theme lacks the icon.
    void setIcon(const QString& icon);
    QString desktopSourceFilePath() const { return m_desktopSourceFilePath; }
    QString desktopSourceFileName() const;
    Source source() const { return m_source; }
    void setSource(Source source, const QString& desktopFilePath);
    void setSourceType(Source source) { m_source = source; }
    bool terminal() const { return m_terminal; }
    void setTerminal(bool terminal) { m_terminal = terminal; }

    bool operator==(const AppInfo& other) const;
    bool operator!=(const AppInfo& other) const { return !(*this == other); }

    bool isNull() const { return *this == AppInfo(); }
    // The desktop file lies in one of the application folders.
    bool isFromStandardDirs() const;

    // The program's name in a command line: after the last "/", up to the
    // first blank.
    static QString nameByExec(const QString& exec);
    // A program path as the Exec value that starts it with no arguments:
    // quoted when it holds characters the Exec syntax reserves.
    static QString execForProgram(const QString& path);
    // The record of a desktop file given by path or by desktop-file name;
    // null when the file is missing or not a desktop entry.
    static AppInfo appInfo(const QString& idOrPath);
    // The record of the application that the given desktop file was made
    // from, or of the file itself.
    static AppInfo appInfoForOriginFile(const QString& desktopFilePath);

    void toDBusArgument(QDBusArgument& argument) const;
    void fromDBusArgument(const QDBusArgument& argument);

    // Registers AppInfo and AppInfoList with the meta-type system and their
    // D-Bus marshalling.
    static void registerMetaTypes();

private:
    QString m_name;
    QString m_comment;
    QString m_exec;
    QString m_icon;
    QString m_desktopSourceFilePath;
    Source m_source = CommandSource;
    bool m_terminal = false;
};

using AppInfoList = QList<AppInfo>;

MARLINCORE_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const AppInfo& info);
MARLINCORE_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, AppInfo& info);
MARLINCORE_EXPORT QDBusArgument& operator<<(QDBusArgument& argument, const AppInfoList& list);
MARLINCORE_EXPORT const QDBusArgument& operator>>(const QDBusArgument& argument, AppInfoList& list);
MARLINCORE_EXPORT QDebug operator<<(QDebug debug, const AppInfo& info);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::AppInfo)
Q_DECLARE_METATYPE(Marlin::AppInfoList)
