/*
 * Builds application records from desktop files or commands and marshals them for D-Bus.
 * appInfoForOriginFile picks the file to read and leaves the rest to appInfo, which turns a name
 * into a path, parses the file and fills a record through the setters. Those setters do more than
 * store: the command can supply a name and the icon is checked against the theme, so the order of
 * calls matters.
 */
#include "runtime/appinfo.h"

#include "runtime/dbuslist_p.h"
#include "recordoperators_p.h"

#include "runtime/corepaths.h"
#include "wrenuidesktopentry.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDebug>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>

namespace Marlin {

void AppInfo::setExec(const QString& exec)
{
    m_exec = exec;
    if (!exec.isEmpty() && m_name.isEmpty())
        m_name = nameByExec(exec);
}

void AppInfo::setIcon(const QString& icon)
{
    // What is stored is the name, not the image; the lookup just tests whether the current theme
    // can supply it.
    m_icon = QIcon::fromTheme(icon).isNull() ? QStringLiteral("system-run") : icon;
}

QString AppInfo::desktopSourceFileName() const
{
    return QFileInfo(m_desktopSourceFilePath).fileName();
}

void AppInfo::setSource(Source source, const QString& desktopFilePath)
{
    m_source = source;
    m_desktopSourceFilePath = desktopFilePath;
}

bool AppInfo::operator==(const AppInfo& other) const
{
    // isNull() compares with a default record through this operator, so a new field has to be
    // added here to count in both. Setting the source to DesktopFileSource is enough to make a
    // record non-null.
    return m_name == other.m_name && m_comment == other.m_comment && m_exec == other.m_exec
           && m_icon == other.m_icon && m_desktopSourceFilePath == other.m_desktopSourceFilePath
           && m_source == other.m_source && m_terminal == other.m_terminal;
}

bool AppInfo::isFromStandardDirs() const
{
    const QStringList folders = WrenUIDesktopEntry::getAllAppDesktopEntrySearchPaths();
    for (QString folder : folders) {
        // Whole components only: /usr/share/applications2 is not inside.
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        // The test is on the text of the path: links are not resolved, and an empty path matches
        // no folder.
        if (m_desktopSourceFilePath.startsWith(folder))
            return true;
    }
    return false;
}

QString AppInfo::nameByExec(const QString& exec)
{
    // "/usr/bin/vim -R %f" is first cut to "vim -R %f" and then to "vim".
    return exec.section(QLatin1Char('/'), -1).section(QLatin1Char(' '), 0, 0);
}

QString AppInfo::execForProgram(const QString& path)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString exec = path;
    // "%" opens a field code anywhere, quoted or not.
    exec.replace(QLatin1Char('%'), QStringLiteral("%%"));
    bool quote = false;
    for (const QChar c : qAsConst(exec))
        quote = quote || reserved.contains(c);
    // The doubled percent sign does not itself call for quotes: "/opt/50%/run" is returned as
    // /opt/50%%/run, while "/opt/My App/run" goes on to be quoted.
    if (!quote)
        return exec;
    QString quoted(QLatin1Char('"'));
    for (const QChar c : qAsConst(exec)) {
        // These four keep a special meaning inside double quotes, so each needs a backslash:
        // /opt/a$b becomes "/opt/a\$b", quotes included.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

AppInfo AppInfo::appInfo(const QString& idOrPath)
{
    QString path = idOrPath;
    if (!idOrPath.startsWith(QLatin1Char('/'))) {
        const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
        // One folder is searched at a time so that the first with a match wins. Qt lists the
        // user's own folder ahead of the system's, so a user's copy overrides the installed file.
        // Without a match the path stays as given and the validity check below decides.
        for (const QString& folder : folders) {
            const QString found = locateFile(idOrPath, QStringList(folder), 2);
            if (!found.isEmpty()) {
                path = found;
                break;
            }
        }
    }

    const WrenUIDesktopEntry entry(path);
    if (!entry.isValid())
        return AppInfo();

    AppInfo info;
    // The name goes in before the command; the other way round, setExec would first invent one
    // from the program.
    info.setName(entry.getBestAvailableName());
    const QString comment = entry.getBestAvailableComment();
    info.setComment(comment.isEmpty() ? entry.getBestAvailableGenericName() : comment);
    info.setExec(entry.getExec());
    info.setIcon(entry.getBestAvailableIcon());
    info.setSource(DesktopFileSource, entry.getFilePath());
    info.setTerminal(entry.getTerminal());
    return info;
}

AppInfo AppInfo::appInfoForOriginFile(const QString& desktopFilePath)
{
    QString result = desktopFilePath;
    const QString origin =
        WrenUIDesktopEntry(desktopFilePath).getEntry(QStringLiteral("X-Wren-OriginFile"));
    if (!origin.isEmpty()) {
        const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
        for (const QString& folder : folders) {
            // The size test comes first because at() needs an index inside the string. The
            // character after the folder must be a slash, so /usr/share/applications does not
            // match /usr/share/applications2/a.desktop.
            if (origin.size() <= folder.size() || !origin.startsWith(folder)
                || origin.at(folder.size()) != QLatin1Char('/'))
                continue;
            const QString rest = origin.mid(folder.size() + 1);
            // Just files directly in the folder qualify: /usr/share/applications/a.desktop yields
            // a.desktop, whereas /usr/share/applications/sub/a.desktop leaves the result as it
            // was. The bare name makes appInfo search the folders again, so a user's copy is found
            // first.
            if (!rest.isEmpty() && !rest.contains(QLatin1Char('/'))) {
                result = rest;
                break;
            }
        }
    }
    return appInfo(result);
}

void AppInfo::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    argument << m_name << m_comment << m_exec << m_icon << m_desktopSourceFilePath
             << static_cast<int>(m_source) << m_terminal;
    argument.endStructure();
}

void AppInfo::fromDBusArgument(const QDBusArgument& argument)
{
    // The enum travels as an int and is read back through one.
    int source = CommandSource;
    argument.beginStructure();
    argument >> m_name >> m_comment >> m_exec >> m_icon >> m_desktopSourceFilePath >> source
        >> m_terminal;
    argument.endStructure();
    m_source = static_cast<Source>(source);
}

void AppInfo::registerMetaTypes()
{
    qRegisterMetaType<AppInfo>("Marlin::AppInfo");
    qRegisterMetaType<AppInfoList>("Marlin::AppInfoList");
    qDBusRegisterMetaType<AppInfo>();
    qDBusRegisterMetaType<AppInfoList>();
}

MARLIN_RECORD_DBUS_OPERATORS(AppInfo)

QDBusArgument& operator<<(QDBusArgument& argument, const AppInfoList& list)
{
    return writeDBusList(argument, list);
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AppInfoList& list)
{
    return readDBusList(argument, list);
}

QDebug operator<<(QDebug debug, const AppInfo& info)
{
    // Restores the caller's spacing, which nospace() below changes.
    QDebugStateSaver saver(debug);
    debug.nospace() << "Marlin::AppInfo(" << static_cast<int>(info.source()) << ","
                    << info.desktopSourceFilePath() << ")";
    return debug;
}

} // namespace Marlin
