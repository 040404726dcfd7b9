// Times the application listings of the desktop entries over the machine's
// application folders plus 2,000 generated entries: the first and 1,000
// repeated lookups by MIME type for 20 types, and the listing of every
// application with each entry parsed, against GLib's
// g_app_info_get_all_for_type and g_app_info_get_all; the raw limit is
// reading every desktop file once. Prints milliseconds and ratios. GLib's
// lookups also list the applications of the type's parent types.
//
//   bench_desktopentries [ENTRIES]     (default: 2000)
//
// The generated folder gets its MIME index (update-desktop-database), which
// GLib reads for lookups by type. Each side runs in a child process of its own, so that neither finds the
// other's caches; the files are read once before, so that the disk is out.

#include "wrenuidesktopentry.h"

#include <gio/gio.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kTypes[] = {
    "text/plain", "text/html", "image/png", "image/jpeg", "application/pdf", "application/zip",
    "application/x-gzip", "audio/mpeg", "video/mp4", "text/x-csrc", "application/xml", "image/svg+xml",
    "application/x-tar", "text/csv", "audio/x-wav", "video/x-matroska", "application/json",
    "application/vnd.oasis.opendocument.text", "image/gif", "inode/directory",
};
const int kTypeCount = int(sizeof(kTypes) / sizeof(kTypes[0]));
const int kRounds = 1000;

double millis(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

bool generate(const QString& folder, int count)
{
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        QFile file(folder + QStringLiteral("/gen-%1.desktop").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QByteArray types;
        for (int k = 0; k < 3; ++k)
            types += QByteArray(kTypes[(i * 7 + k * 3) % kTypeCount]) + ';';
        file.write("[Desktop Entry]\nType=Application\nName=Generated " + QByteArray::number(i)
                   + "\nName[de]=Erzeugt " + QByteArray::number(i) + "\nComment=An application made up for timing\n"
                   + "Exec=true gen-" + QByteArray::number(i) + " %F\nIcon=text-plain\nTerminal=false\n"
                   + "Categories=Utility;\nMimeType=" + types + "\n");
    }
    return true;
}

QStringList desktopFiles()
{
    QStringList files;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    return files;
}

// Every file read once: the least any listing must do.
double rawRead(const QStringList& files)
{
    std::vector<QByteArray> paths;
    for (const QString& f : files)
        paths.push_back(QFile::encodeName(f));
    return millis([&] {
        char buffer[65536];
        for (const QByteArray& p : paths) {
            const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            while (::read(fd, buffer, sizeof buffer) > 0) {
            }
            ::close(fd);
        }
    });
}

// The resident memory of this process in kB.
double residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1024.0;
}

// One side's figures, printed as "first repeated all found parsed kept-kB".
int runOurs()
{
    int found = 0;
    const double before = residentKb();
    const double first = millis([&] {
        for (const char* type : kTypes)
            found += WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(QString::fromLatin1(type)).size();
    });
    const double repeated = millis([&] {
        for (int r = 0; r < kRounds; ++r) {
            for (const char* type : kTypes)
                found += WrenUIDesktopEntry::getApplicationDesktopEntriesForMime(QString::fromLatin1(type)).size();
        }
    });
    const double kept = residentKb() - before;
    int parsed = 0;
    const double all = millis([&] {
        for (const QString& path : WrenUIDesktopEntry::getAllAppDesktopEntryPaths()) {
            const WrenUIDesktopEntry entry(path);
            parsed += entry.isValid() ? 1 : 0;
        }
    });
    std::printf("%f %f %f %d %d %f\n", first, repeated, all, found, parsed, kept);
    return 0;
}

int runGLib()
{
    int found = 0;
    auto lookup = [&found](const char* type) {
        GList* list = g_app_info_get_all_for_type(type);
        found += int(g_list_length(list));
        g_list_free_full(list, g_object_unref);
    };
    const double before = residentKb();
    const double first = millis([&] {
        for (const char* type : kTypes)
            lookup(type);
    });
    const double kept = residentKb() - before;
    // GLib makes every application anew on each lookup: its rounds stop
    // after ten seconds, and the time is scaled to the full count.
    int rounds = 0;
    QElapsedTimer clock;
    clock.start();
    const double some = millis([&] {
        for (; rounds < kRounds && clock.elapsed() < 10000; ++rounds) {
            for (const char* type : kTypes)
                lookup(type);
        }
    });
    const double repeated = some * kRounds / rounds;
    found = found / (rounds + 1) * (kRounds + 1);
    int parsed = 0;
    const double all = millis([&] {
        GList* list = g_app_info_get_all();
        parsed = int(g_list_length(list));
        g_list_free_full(list, g_object_unref);
    });
    std::printf("%f %f %f %d %d %f\n", first, repeated, all, found, parsed, kept);
    return 0;
}

QList<double> runChild(const QString& side)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--side"), side});
    child.waitForFinished(-1);
    QList<double> figures;
    for (const QByteArray& word : child.readAllStandardOutput().simplified().split(' '))
        figures << word.toDouble();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QLatin1String("--side"))
        return args.at(2) == QLatin1String("ours") ? runOurs() : runGLib();

    const int count = args.size() > 1 ? args.at(1).toInt() : 2000;
    QTemporaryDir dir;
    if (!dir.isValid() || !generate(dir.filePath(QStringLiteral("gen/applications")), count)) {
        std::fprintf(stderr, "cannot write the generated entries\n");
        return 1;
    }
    // The generated folder first, then the machine's; a user folder of our
    // own, empty.
    QByteArray dirs = qgetenv("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = "/usr/local/share:/usr/share";
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.filePath(QStringLiteral("gen"))) + ':' + dirs);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    // GLib finds applications by type through the folder's index, as the
    // machine's folders have it.
    QProcess index;
    index.start(QStringLiteral("update-desktop-database"), {dir.filePath(QStringLiteral("gen/applications"))});
    if (!index.waitForFinished(-1) || index.exitCode() != 0)
        std::fprintf(stderr, "update-desktop-database failed: GLib finds no generated entry by type\n");
    // Let the generated folder's time fall behind the clock's tick, as a
    // folder does that nobody is writing into.
    usleep(50000);

    const QStringList files = desktopFiles();
    rawRead(files);
    const double raw = rawRead(files);
    const QList<double> ours = runChild(QStringLiteral("ours"));
    const QList<double> glib = runChild(QStringLiteral("glib"));
    if (ours.size() < 6 || glib.size() < 6) {
        std::fprintf(stderr, "a side failed\n");
        return 1;
    }
    std::printf("%d desktop files (%d generated), %d MIME types, %d repeated rounds\n", int(files.size()), count,
                kTypeCount, kRounds);
    std::printf("raw limit: reading every file once          %9.2f ms\n", raw);
    std::printf("%-44s %9s %9s %8s %8s\n", "", "ours ms", "GLib ms", "ours/GLib", "ours/raw");
    const char* names[] = {"first lookup of 20 types", "1,000 x 20 repeated lookups", "all applications, parsed"};
    for (int i = 0; i < 3; ++i)
        std::printf("%-44s %9.2f %9.2f %8.2f %8.2f\n", names[i], ours.at(i), glib.at(i), ours.at(i) / glib.at(i),
                    ours.at(i) / raw);
    std::printf("entries found (per side, all rounds; GLib's scaled): ours %.0f, GLib %.0f; parsed: ours %.0f, GLib %.0f\n",
                ours.at(3), glib.at(3), ours.at(4), glib.at(4));
    // GLib keeps its index between lookups, we keep the parsed entries.
    std::printf("memory kept after the first lookups: ours %.0f kB (%.2f kB per file), GLib %.0f kB\n", ours.at(5),
                ours.at(5) / files.size(), glib.at(5));
    return 0;
}
