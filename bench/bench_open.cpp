// One file whose default application is a small recorder, opened 100 times
// by each side, each open timed until the recorder has reported its start
// through a FIFO: (a) posix_spawn of the recorder, the raw limit; (b)
// Open::open to the running open service; (c) `wren-open -e FILE`; (d)
// `gio open FILE`; (e) `xdg-open FILE` in its generic mode. The first
// Open::open, which starts the service, is printed apart. Every side must
// hand the recorder the same arguments. Run it through
// `tests/isolate --bus --servicedir $PWD/build/dbus-services --`.

#include "entrylist.h"
#include "runtime/open.h"
#include "serviceprogram.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Side (a) hands this array to posix_spawn, so its recorder gets the variables main sets with
// qputenv, BENCH_OPEN_FIFO among them.
extern char** environ;

namespace {

const int rounds = 100;

struct Figures
{
    double median = 0;
    double p90 = 0;
};

// Sorts its own copy of the samples, so the caller's list keeps its order. No samples give zeros.
Figures figures(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty())
        return {};
    // With 100 samples these are the indexes 50 and 90, the 51st and 91st smallest; with one
    // sample both are index 0.
    return {ms.at(ms.size() / 2), ms.at(std::min<int>(ms.size() - 1, ms.size() * 9 / 10))};
}

// The recorder's report of one start; empty when none came in time.
QByteArray readReport(int fifo, int timeoutMs)
{
    QByteArray report;
    QElapsedTimer clock;
    clock.start();
    // The newline is the last byte the recorder writes, so it marks a complete report. What has
    // come in when the time runs out is returned as it stands and then fails the comparison in
    // timeOne.
    while (!report.endsWith('\n') && clock.elapsed() < timeoutMs) {
        pollfd p{fifo, POLLIN, 0};
        // The short poll brings the loop back to the clock at least every 50 ms or so; a timeout
        // and an error are both just tried again until the limit.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[8192];
        const ssize_t got = ::read(fifo, buffer, sizeof buffer);
        if (got > 0)
            report.append(buffer, int(got));
    }
    return report;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char* sub : {"config", "etc", "data", "share/applications", "system", "bin"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(sub));
    // Only the MIME database of the system is linked in, so notes.txt can be recognized as
    // text/plain while the system's own desktop files stay out of the search path.
    QFile::link(QStringLiteral("/usr/share/mime"), root + QStringLiteral("/system/mime"));
    const QString recorder = root + QStringLiteral("/bin/benchrecorder");
    const QString benchFolder = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath();
    QFile::copy(benchFolder + QStringLiteral("/bench_openrecorder"), recorder);
    QFile::setPermissions(recorder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString fifoPath = root + QStringLiteral("/report");
    ::mkfifo(QFile::encodeName(fifoPath).constData(), 0600);
    // The variables are set before the application object, the bus connection and the first child
    // exist, because each of them may read the environment once and children inherit it as it is
    // at their start.
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/etc")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/share:") + root + QStringLiteral("/system")));
    // The private bin folder goes first, so that the bare name benchrecorder in the desktop file's
    // Exec line resolves to the copy made above.
    qputenv("PATH", QFile::encodeName(root + QStringLiteral("/bin:")) + qgetenv("PATH"));
    qputenv("BENCH_OPEN_FIFO", QFile::encodeName(fifoPath));
    // xdg-open's generic mode: no desktop named, a display present.
    qputenv("XDG_CURRENT_DESKTOP", "");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("DISPLAY", ":0");
    QCoreApplication app(argc, argv);

    // %f stands for the single file's path, so the recorder gets exactly one argument. Changing
    // the Exec line means changing expected below too.
    QFile desktop(root + QStringLiteral("/share/applications/benchrecorder.desktop"));
    desktop.open(QIODevice::WriteOnly);
    desktop.write("[Desktop Entry]\nType=Application\nName=Recorder\nExec=benchrecorder %f\n"
                  "MimeType=text/plain;\n");
    desktop.close();
    QFile list(root + QStringLiteral("/config/mimeapps.list"));
    list.open(QIODevice::WriteOnly);
    list.write("[Default Applications]\ntext/plain=benchrecorder.desktop\n");
    list.close();
    const QString file = root + QStringLiteral("/notes.txt");
    QFile text(file);
    text.open(QIODevice::WriteOnly);
    text.write("plain text\n");
    text.close();
    // The path, the NUL that ends it and the closing newline, byte for byte what the recorder
    // writes for one argument.
    const QByteArray expected = QFile::encodeName(file) + '\0' + '\n';

    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        QTextStream(stderr) << "bench_open: no session bus; run it through tests/isolate --bus --servicedir "
                               "build/dbus-services --\n";
        return 2;
    }
    // A service that the bus starts gets its environment from the bus side, not from this process,
    // so the names are passed on before the first Open::open. BENCH_OPEN_FIFO must get through to
    // the programs that the service starts.
    MarlinTest::updateActivationEnvironment({QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                                             QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("XDG_DATA_HOME"),
                                             QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("PATH"),
                                             QStringLiteral("BENCH_OPEN_FIFO"), QStringLiteral("DISPLAY"),
                                             QStringLiteral("XDG_CURRENT_DESKTOP")});

    // Opened for reading without blocking; a writer end of our own keeps it
    // from reporting the end between two starts.
    const int fifo = ::open(QFile::encodeName(fifoPath).constData(), O_RDONLY | O_NONBLOCK);
    // The reading end has to be open by now: opening a FIFO for writing only blocks until it has a
    // reader.
    const int keeper = ::open(QFile::encodeName(fifoPath).constData(), O_WRONLY);
    int mismatches = 0;
    // The clock covers start() and the wait for the report. A start that never reports costs the
    // full 30 seconds, which enter the figures, and counts as a mismatch.
    const auto timeOne = [&](const std::function<void()>& start) {
        QElapsedTimer clock;
        clock.start();
        start();
        const QByteArray report = readReport(fifo, 30000);
        const double ms = clock.nsecsElapsed() / 1e6;
        if (report != expected)
            ++mismatches;
        return ms;
    };
    // The opens run one after another, each beginning when the one before has reported or timed
    // out, so reports do not mix in the FIFO.
    const auto side = [&](const std::function<void()>& start) {
        QList<double> ms;
        for (int i = 0; i < rounds; ++i)
            ms << timeOne(start);
        return figures(ms);
    };
    // Waits for the tool to exit before the report is read, so a side's time includes the tool's
    // whole run. The report stays in the FIFO's buffer meanwhile.
    const auto runTool = [](const QString& program, const QStringList& arguments) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.start(program, arguments);
        tool.waitForFinished(-1);
    };

    // Named variables keep the bytes alive for the pointers that args takes from them in every
    // round.
    const QByteArray recorderBytes = QFile::encodeName(recorder);
    const QByteArray fileBytes = QFile::encodeName(file);
    // The recorder can write and exit before anyone reads, since its short report fits the FIFO's
    // buffer; waitpid then reaps it, so that no zombies pile up over the rounds.
    const Figures spawn = side([&] {
        char* args[] = {const_cast<char*>(recorderBytes.constData()), const_cast<char*>(fileBytes.constData()), nullptr};
        pid_t pid = 0;
        if (::posix_spawn(&pid, recorderBytes.constData(), nullptr, nullptr, args, environ) == 0)
            ::waitpid(pid, nullptr, 0);
    });

    const Marlin::EntryList entries{Marlin::VFS::ptr()->entry(file)};
    // Timed before side (b), so that the cost of starting the service stays out of that side's
    // median.
    const double first = timeOne([&] { Marlin::Open::ptr()->open(entries, QVariantMap()); });
    const Figures service = side([&] { Marlin::Open::ptr()->open(entries, QVariantMap()); });
    const QString wrenOpen = benchFolder + QStringLiteral("/../tools/wren-open/wren-open");
    const Figures tool = side([&] { runTool(wrenOpen, {QStringLiteral("-e"), file}); });
    const Figures gio = side([&] { runTool(QStringLiteral("gio"), {QStringLiteral("open"), file}); });
    const Figures xdg = side([&] { runTool(QStringLiteral("xdg-open"), {file}); });
    ::close(keeper);
    ::close(fifo);

    QTextStream out(stdout);
    out << "one file opened with its default application, until the program has started; " << rounds
        << " opens per side, milliseconds\n";
    out << QStringLiteral("%1 %2 %3 %4 %5\n")
               .arg(QStringLiteral("side"), -36)
               .arg(QStringLiteral("median"), 9)
               .arg(QStringLiteral("p90"), 9)
               .arg(QStringLiteral("x (a)"), 8)
               .arg(QStringLiteral("x (d)"), 8);
    // Both ratios divide medians: 12 ms against 3 ms for (a) and 6 ms for (d) prints 4.00 and
    // 2.00. Rows (a) and (d) therefore show 1.00 in their own column.
    const auto row = [&](const QString& name, const Figures& f) {
        out << QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(name, -36)
                   .arg(f.median, 9, 'f', 2)
                   .arg(f.p90, 9, 'f', 2)
                   .arg(f.median / spawn.median, 8, 'f', 2)
                   .arg(f.median / gio.median, 8, 'f', 2);
    };
    row(QStringLiteral("(a) posix_spawn of the program"), spawn);
    row(QStringLiteral("(b) Open::open, running service"), service);
    row(QStringLiteral("(c) wren-open -e FILE"), tool);
    row(QStringLiteral("(d) gio open FILE"), gio);
    row(QStringLiteral("(e) xdg-open FILE, generic mode"), xdg);
    out << QStringLiteral("first Open::open, starting the service: %1 ms\n").arg(first, 0, 'f', 2);
    out << "mismatched starts: " << mismatches << "\n";
    // Any wrong or absent report, the first Open::open's included, makes the program exit with 1,
    // though the table is still printed.
    return mismatches ? 1 : 0;
}
