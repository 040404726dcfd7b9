// Default applications of 200 MIME types stored among 20 desktop files:
// the store against a bare loop over the mimeapps.list cascade, GLib's
// in-process lookup, `gio mime T` and `xdg-mime query default T`, and,
// with a session bus (run it through `tests/isolate --bus --servicedir
// $PWD/build/dbus-services --`), the open service's answer through the core
// client beside a bare D-Bus round trip to the service. Every side must give
// the same desktop id for each type.

#include "runtime/mimeapps.h"
#include "mimeappscore.h"
#include "serviceprogram.h"
#include "wrenmimeappslists.h"

#include <gio/gio.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <sys/stat.h>

using namespace Marlin;

// Builds a private XDG tree in a temporary folder, points the environment at it, fills it with 20
// desktop files and one list of defaults, then puts the same questions to each side in turn. The
// environment has to be in place before the first lookup, and the files closed before anything
// reads them. Each side is timed apart, with its first call separate where that matters, and its
// answers are held against expected. All sides add to the one mismatches counter, which decides
// the exit status after the table is printed.
static QStringList realTypes(int count)
{
    // The list holds one type per line. A system without it gives an empty list, one with fewer
    // entries than count a shorter list.
    QFile f(QStringLiteral("/usr/share/mime/types"));
    QStringList types;
    if (!f.open(QIODevice::ReadOnly))
        return types;
    while (!f.atEnd() && types.size() < count) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (!line.isEmpty())
            types << line;
    }
    return types;
}

// What a program without any library does: each file of the cascade read
// and scanned for the key, the first hit's desktop file stat'ed.
static QByteArray bareLookup(const QList<QByteArray>& files, const QByteArray& appsFolder, const QByteArray& type)
{
    // The '=' belongs to the key so that a type does not match a longer one: "text/x-c=" does not
    // fit a line starting "text/x-c++src=".
    const QByteArray key = type + '=';
    for (const QByteArray& file : files) {
        FILE* f = std::fopen(file.constData(), "r");
        if (!f)
            continue;
        char line[4096];
        bool inDefaults = false;
        QByteArray found;
        while (std::fgets(line, sizeof line, f)) {
            const QByteArray l = QByteArray(line).trimmed();
            // Every section header resets the flag, so the same key under another section, such as
            // added associations, is passed over.
            if (l.startsWith('['))
                inDefaults = l == "[Default Applications]";
            else if (inDefaults && l.startsWith(key)) {
                // Only the first id of the value counts: "app03.desktop;" splits into
                // "app03.desktop" and an empty rest.
                found = l.mid(key.size()).split(';').value(0);
                break;
            }
        }
        std::fclose(f);
        struct stat st;
        // A hit whose desktop file is not in the folder does not end the search; the next file of
        // the cascade is tried.
        if (!found.isEmpty() && ::stat(QByteArray(appsFolder + '/' + found).constData(), &st) == 0)
            return found;
    }
    return QByteArray();
}

static double perCallUs(qint64 ns, int calls)
{
    // Nanoseconds to microseconds per call: 2,000,000 ns over 4,000 calls gives 0.5. Zero calls
    // give 0 instead of a division by zero.
    return calls ? ns / 1000.0 / calls : 0;
}

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char* sub : {"config", "etc", "data", "share/applications", "system"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    // The data folders below leave out /usr/share, so the MIME database is linked in. Installed
    // applications stay out, because only the mime folder is reachable.
    QFile::link(QStringLiteral("/usr/share/mime"), root + QStringLiteral("/system/mime"));
    // Set before any lookup, since GLib works out its user and system folders once and keeps them
    // for the life of the process.
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/etc")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/share:") + root + QStringLiteral("/system")));
    // With a desktop named here, lists particular to that desktop would join the cascade ahead of
    // the plain one.
    qunsetenv("XDG_CURRENT_DESKTOP");
    QCoreApplication app(argc, argv);

    const QStringList types = realTypes(200);
    const QString apps = root + QStringLiteral("/share/applications");
    QByteArray list = "[Default Applications]\n";
    QStringList expected;
    for (int a = 0; a < 20; ++a) {
        QStringList mine;
        // Types are dealt out in turn: app03 takes types 3, 23, 43 and so on, ten for each
        // application when there are 200.
        for (int t = a; t < types.size(); t += 20)
            mine << types[t];
        QFile f(apps + QStringLiteral("/app%1.desktop").arg(a, 2, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write("[Desktop Entry]\nType=Application\nName=App\nExec=true %f\nMimeType=" + mine.join(';').toUtf8()
                + ";\n");
    }
    for (int t = 0; t < types.size(); ++t) {
        // The remainder mirrors the dealing above, so type 23 expects app03.desktop. The step, the
        // loop bound and this divisor must change together.
        expected << QStringLiteral("app%1.desktop").arg(t % 20, 2, 10, QLatin1Char('0'));
        list += types[t].toUtf8() + '=' + expected.last().toUtf8() + ";\n";
    }
    // The library names the path itself, and it can only do so correctly now that the environment
    // points into the temporary tree.
    QFile f(GetWritableMimeappsList());
    f.open(QIODevice::WriteOnly);
    f.write(list);
    // Closing flushes the list to disk; the lookups below open the file by name and would
    // otherwise miss what is still buffered.
    f.close();

    QList<QByteArray> files;
    for (const QString& file : GetMimeappsLists())
        files << QFile::encodeName(file);
    const QByteArray appsBytes = QFile::encodeName(apps);
    // With 200 types, 20 rounds make 4,000 lookups for each warm figure.
    const int rounds = 20;
    int mismatches = 0;
    QElapsedTimer timer;

    // (a) bare loop.
    timer.start();
    for (int r = 0; r < rounds; ++r)
        for (int t = 0; t < types.size(); ++t)
            mismatches += bareLookup(files, appsBytes, types[t].toUtf8()) == expected[t].toUtf8() ? 0 : 1;
    const double bare = perCallUs(timer.nsecsElapsed(), rounds * types.size());

    // (b) the store: first call apart.
    MimeAppsCore* core = MimeAppsCore::ptr();
    // The core is fetched before the clock restarts, so this figure covers the first lookup and
    // not the work of obtaining the object.
    timer.restart();
    mismatches += MimeAppsCore::desktopId(core->defaultMimeTypeApplication(types[0])) == expected[0] ? 0 : 1;
    const double oursCold = perCallUs(timer.nsecsElapsed(), 1);
    timer.restart();
    for (int r = 0; r < rounds; ++r)
        for (int t = 0; t < types.size(); ++t)
            mismatches += MimeAppsCore::desktopId(core->defaultMimeTypeApplication(types[t])) == expected[t] ? 0 : 1;
    const double ours = perCallUs(timer.nsecsElapsed(), rounds * types.size());

    // (c) GIO in process.
    const auto gioId = [](const QString& type) {
        // FALSE accepts applications that take only local files. The desktop files say %f, so
        // asking for URI support would rule them out.
        GAppInfo* info = g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE);
        // The id belongs to info, so it is copied into a QString before the reference is dropped.
        // No default gives an empty id, which counts as a mismatch.
        const QString id = info ? QString::fromUtf8(g_app_info_get_id(info)) : QString();
        if (info)
            g_object_unref(info);
        return id;
    };
    timer.restart();
    mismatches += gioId(types[0]) == expected[0] ? 0 : 1;
    const double gioCold = perCallUs(timer.nsecsElapsed(), 1);
    timer.restart();
    for (int r = 0; r < rounds; ++r)
        for (int t = 0; t < types.size(); ++t)
            mismatches += gioId(types[t]) == expected[t] ? 0 : 1;
    const double gio = perCallUs(timer.nsecsElapsed(), rounds * types.size());

    // (d), (e) the tools, one process per type over a sample.
    const int sample = 20;
    // The first 20 types belong to 20 different applications, app00 to app19. Each run pays for
    // starting a process, which is why the sample is small.
    const auto tool = [&](const QString& program, const QStringList& before, const QStringList& after,
                          bool gioFormat) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < sample; ++i) {
            QProcess p;
            p.start(program, before + QStringList(types[i]) + after);
            // Waits without a time limit. A tool that cannot be started leaves the output empty
            // and so counts as a mismatch.
            p.waitForFinished(-1);
            QString out = QString::fromUtf8(p.readAllStandardOutput());
            // gio prints a sentence ending in ": app00.desktop" on its first line, then further
            // lists; the id is what follows the first ": ". xdg-mime prints the bare id.
            if (gioFormat)
                out = out.section(QLatin1Char('\n'), 0, 0).section(QStringLiteral(": "), 1);
            mismatches += out.trimmed() == expected[i] ? 0 : 1;
        }
        return perCallUs(t.nsecsElapsed(), sample);
    };
    const double gioTool = tool(QStringLiteral("gio"), {QStringLiteral("mime")}, {}, true);
    const double xdgTool =
        tool(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default")}, {}, false);

    // (f) the open service through the core client, beside (g) a bare round
    // trip to the same process. The service reads the same files: it is
    // started with this environment.
    double bus = -1;
    // The value -1 means not measured; the table leaves out the D-Bus rows while bus is still
    // negative.
    double busCold = -1;
    double ping = -1;
    double raw = -1;
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // Empty rather than unset, so that there is a value to hand on to the services the bus
        // starts.
        qputenv("XDG_CURRENT_DESKTOP", "");
        // Must come before the first call to the service, because a process already started keeps
        // the environment it was given.
        MarlinTest::updateActivationEnvironment({QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                                                 QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("XDG_DATA_HOME"),
                                                 QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("XDG_CURRENT_DESKTOP")});
        MimeApps* client = MimeApps::ptr();
        timer.restart();
        mismatches += MimeAppsCore::desktopId(client->defaultMimeTypeApplication(types[0])) == expected[0] ? 0 : 1;
        busCold = perCallUs(timer.nsecsElapsed(), 1);
        timer.restart();
        for (int r = 0; r < rounds; ++r)
            for (int t = 0; t < types.size(); ++t)
                mismatches +=
                    MimeAppsCore::desktopId(client->defaultMimeTypeApplication(types[t])) == expected[t] ? 0 : 1;
        bus = perCallUs(timer.nsecsElapsed(), rounds * types.size());
        // The same call built by hand: what the client itself adds.
        timer.restart();
        for (int r = 0; r < rounds; ++r) {
            for (int t = 0; t < types.size(); ++t) {
                // Built afresh for each lookup, as the type is appended to the message as its
                // argument.
                QDBusMessage call = QDBusMessage::createMethodCall(
                    QStringLiteral("kavolinux.marlin.open"), QStringLiteral("/MimeApps"),
                    QStringLiteral("kavolinux.FileManager.MimeApplications"),
                    QStringLiteral("defaultMimeTypeApplication"));
                call << types[t];
                const QDBusMessage reply = session.call(call);
                // Only the kind of reply is checked here, so an error or a timeout counts but a
                // wrong id would not.
                mismatches += reply.type() == QDBusMessage::ReplyMessage ? 0 : 1;
            }
        }
        raw = perCallUs(timer.nsecsElapsed(), rounds * types.size());
        // Ping carries no argument and does no lookup, so it shows the cost of the transport
        // alone; one message serves all the calls.
        const QDBusMessage pingCall =
            QDBusMessage::createMethodCall(QStringLiteral("kavolinux.marlin.open"), QStringLiteral("/"),
                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        timer.restart();
        for (int r = 0; r < rounds; ++r)
            for (int t = 0; t < types.size(); ++t)
                mismatches += session.call(pingCall).type() == QDBusMessage::ReplyMessage ? 0 : 1;
        ping = perCallUs(timer.nsecsElapsed(), rounds * types.size());
        MimeApps::freePtr();
    }

    QTextStream out(stdout);
    out << "default application of one of 200 types (20 desktop files), microseconds per lookup\n";
    out << QStringLiteral("%1 %2 %3\n").arg(QStringLiteral("side"), -40).arg(QStringLiteral("us"), 12).arg(QStringLiteral("x bare"), 10);
    // The widths match the heading above. Each time is also divided by the bare loop's, so row (a)
    // reads 1.00.
    const auto row = [&](const QString& name, double us) {
        out << QStringLiteral("%1 %2 %3\n").arg(name, -40).arg(us, 12, 'f', 2).arg(us / bare, 10, 'f', 2);
    };
    row(QStringLiteral("(a) bare cascade scan + stat"), bare);
    row(QStringLiteral("(b) MimeAppsCore, first call"), oursCold);
    row(QStringLiteral("(b) MimeAppsCore, warm"), ours);
    row(QStringLiteral("(c) GIO in process, first call"), gioCold);
    row(QStringLiteral("(c) GIO in process, warm"), gio);
    row(QStringLiteral("(d) gio mime T"), gioTool);
    row(QStringLiteral("(e) xdg-mime query default T"), xdgTool);
    if (bus >= 0) {
        row(QStringLiteral("(f) MimeApps over D-Bus, first call"), busCold);
        row(QStringLiteral("(f) MimeApps over D-Bus, warm"), bus);
        row(QStringLiteral("(f) the same call built by hand"), raw);
        row(QStringLiteral("(g) Peer.Ping round trip to the service"), ping);
        // Near 1 means the service adds little beyond a lookup and a round trip: 60 us against 2 +
        // 48 gives 1.20.
        out << QStringLiteral("D-Bus / (in-process + ping): %1\n").arg(bus / (ours + ping), 0, 'f', 2);
    } else {
        out << "no session bus: the D-Bus column is left out\n";
    }
    // Below 1 the store is faster than GIO, above 1 slower.
    out << QStringLiteral("ours / GIO: first call %1, warm %2\n").arg(oursCold / gioCold, 0, 'f', 2).arg(ours / gio, 0, 'f', 2);
    out << "mismatched answers: " << mismatches << "\n";
    return mismatches ? 1 : 0;
}
