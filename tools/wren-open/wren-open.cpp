// The desktop's open tool: hands paths and URLs to the session's open
// service.
//
//   wren-open -e PATH...        open with the default applications
//   wren-open -o PATH...        open, letting the user choose the application
//   wren-open --canOpen PATH    exit status 0 when PATH can be opened
//
// Exit status 0 when the service took the request (or answered yes), 1 when
// it could not be reached (or answered no), 2 for wrong arguments. Started
// as another user (runuser), the tool may have no bus address: it then uses
// the user's own session bus in the user's runtime folder.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

#include "fileurls.h"
#include "legacycodec.h"

#include <cstdio>

#include <unistd.h>

namespace {

const QString serviceName = QStringLiteral("kavolinux.marlin.open");

// The open service's entry record, (path, local path, type code).
struct ToolEntry
{
    QString path;
    QString localPath;
    int type = 0;
};

using ToolEntryList = QList<ToolEntry>;

QDBusArgument& operator<<(QDBusArgument& argument, const ToolEntry& entry)
{
    argument.beginStructure();
    argument << entry.path << entry.localPath << entry.type;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ToolEntry& entry)
{
    argument.beginStructure();
    argument >> entry.path >> entry.localPath >> entry.type;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(ToolEntry)
Q_DECLARE_METATYPE(ToolEntryList)

namespace {

// The entry type codes of the file manager that a command line can name.
enum : int {
    NothingType = 0,
    FileType = 10000,
    DirType = 10001,
    BrokenSymlinkType = 10002,
    FileLinkType = 10003,
    DirLinkType = 10004,
    CustomUrlType = 30000,
    FuseUrlType = 30100,
};

ToolEntry fileEntry(const QString& path)
{
    const QFileInfo info(path);
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    int type = NothingType;
    if (info.isSymLink())
        type = !info.exists() ? BrokenSymlinkType : info.isDir() ? DirLinkType : FileLinkType;
    else if (info.exists())
        type = info.isDir() ? DirType : FileType;
    return ToolEntry{absolute, absolute, type};
}

ToolEntry entryForArgument(const QString& text)
{
    // Only "scheme:" followed by something is a URL; "./a:b" and "/a:b" are paths.
    const int colon = text.indexOf(QLatin1Char(':'));
    const int slash = text.indexOf(QLatin1Char('/'));
    const QUrl url(text);
    if (colon > 1 && (slash < 0 || colon < slash) && url.isValid() && !url.scheme().isEmpty()) {
        const QString scheme = url.scheme().toLower();
        // Percent-encoded bytes of a name as they are, "localhost" as here.
        const QString local = Marlin::localPathFromFileUrl(url);
        if (!local.isNull())
            return fileEntry(local);
        // Network locations that have to be mounted before they can be opened.
        static const QStringList mountable = {QStringLiteral("ftp"), QStringLiteral("sftp"),
                                              QStringLiteral("smb"), QStringLiteral("davs"),
                                              QStringLiteral("webdavs")};
        const bool networkPlace = scheme == QLatin1String("marlin")
                                  && text.mid(colon + 1).startsWith(QLatin1String("Network/"));
        if (mountable.contains(scheme) || networkPlace)
            return ToolEntry{text, QString(), FuseUrlType};
        return ToolEntry{text, QString(), CustomUrlType};
    }
    return fileEntry(text);
}

// A D-Bus address value with the characters that addresses reserve escaped.
QString escapedAddressValue(const QString& value)
{
    QString result;
    const QByteArray bytes = value.toUtf8();
    for (const char c : bytes) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                           || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        result += plain ? QString(QLatin1Char(c))
                        : QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return result;
}

QDBusConnection sessionBus()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QDBusConnection::sessionBus();
    QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtimeDir.isEmpty())
        runtimeDir = QStringLiteral("/run/user/") + QString::number(::getuid());
    return QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + escapedAddressValue(runtimeDir + QStringLiteral("/bus")),
        QStringLiteral("wren-open"));
}

int usage()
{
    std::fputs("usage: wren-open -e PATH... | -o PATH... | --canOpen PATH\n", stderr);
    return 2;
}

int fail(const QDBusMessage& reply)
{
    std::fprintf(stderr, "wren-open: %s\n", qPrintable(reply.errorMessage()));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object takes options of its own out of the command
    // line (such as "-qmljsdebugger=..."), which may be file names here: it
    // gets none, and the names are read from argv as they came.
    QByteArrayList rawArguments;
    for (int i = 1; i < argc; ++i)
        rawArguments.append(QByteArray(argv[i]));
    int appArgc = 1;
    QCoreApplication app(appArgc, argv);
    // Names that are not UTF-8 reach the service as the codec holds them,
    // which leads back to the same bytes.
    Marlin::installLegacyCodec();
    qDBusRegisterMetaType<ToolEntry>();
    qDBusRegisterMetaType<ToolEntryList>();

    QStringList arguments;
    for (const QByteArray& raw : qAsConst(rawArguments))
        arguments.append(QFile::decodeName(raw));

    const QString mode = arguments.value(0);
    const QStringList paths = arguments.mid(1);
    const bool canOpen = mode == QLatin1String("--canOpen");
    if (canOpen ? paths.size() != 1
                : (mode != QLatin1String("-e") && mode != QLatin1String("-o")) || paths.isEmpty())
        return usage();

    QDBusConnection bus = sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "wren-open: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }

    if (canOpen) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            serviceName, QStringLiteral("/Open"), QStringLiteral("kavolinux.FileManager.Open"),
            QStringLiteral("canOpen"));
        call << QVariant::fromValue(entryForArgument(paths.constFirst()));
        const QDBusMessage reply = bus.call(call);
        if (reply.type() != QDBusMessage::ReplyMessage)
            return fail(reply);
        return reply.arguments().value(0).toBool() ? 0 : 1;
    }

    ToolEntryList entries;
    for (const QString& path : paths)
        entries.append(entryForArgument(path));
    QDBusMessage call = QDBusMessage::createMethodCall(
        serviceName, QStringLiteral("/Open"), QStringLiteral("kavolinux.FileManager.Open"),
        QStringLiteral("open"));
    call << QVariant::fromValue(entries)
         << QVariantMap{{QStringLiteral("dialog"), mode == QLatin1String("-o")}};
    // Opening may ask the user first: do not wait for it. A ping behind it
    // returns once the service has the request, or tells that it cannot.
    bus.send(call);
    const QDBusMessage ping = bus.call(QDBusMessage::createMethodCall(
        serviceName, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Peer"),
        QStringLiteral("Ping")));
    if (ping.type() != QDBusMessage::ReplyMessage)
        return fail(ping);
    return 0;
}
