/*
 * Gathers helpers for placing widgets, formatting and comparing values, starting programs and
 * filtering plug-ins by operating system mode. Both forms of startProcess end in one posix_spawn
 * call, and ChildReaper then collects the child. The mode and the two tool paths are process-wide
 * and guarded by mutexes. The first plug-in check runs the mode tool and may block on it; later
 * ones use the stored answer until setModeSwitchProgram resets it.
 */
#include "runtime/core.h"
#include "runtime/core_p.h"

#include "runtime/childreaper_p.h"
#include "entry.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

extern char** environ;

#include <vector>

namespace Marlin {

namespace {

// Not asked yet, as opposed to modeNone, which means asked without a usable answer. Both are
// negative, clear of the real modes 0 to 2.
const int modeUnknown = -2;
const int modeNone = -1;
// Milliseconds.
const int modeToolTimeout = 30000;

// The operating system's mode, asked of its tool once per process.
struct ModeCache
{
    QMutex mutex;
    int mode = modeUnknown;
    QString tool = QStringLiteral("/usr/sbin/kavo-modeswitch");
};
Q_GLOBAL_STATIC(ModeCache, modeCache)

struct RootDisplayWrapper
{
    QMutex mutex;
    QString path = QStringLiteral("/usr/bin/wren-xephyr.sh");
};
Q_GLOBAL_STATIC(RootDisplayWrapper, rootDisplayWrapper)

QString rootDisplayWrapperPath()
{
    RootDisplayWrapper* wrapper = rootDisplayWrapper();
    // Held until the path has been copied for the caller.
    QMutexLocker locker(&wrapper->mutex);
    return wrapper->path;
}

QRect availableArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the area is empty at 0,0, and a widget 200 wide would be centred at x =
    // -100.
    return screen ? screen->availableGeometry() : QRect();
}

// move() takes parent coordinates, which for a window are global ones.
void moveToGlobal(QWidget* widget, const QPoint& point)
{
    // A window may have a parent widget too, but its position is still global.
    QWidget* parent = widget->isWindow() ? nullptr : widget->parentWidget();
    widget->move(parent ? parent->mapFromGlobal(point) : point);
}

int askOperatingSystemMode(const QString& tool)
{
    const QFileInfo info(tool);
    if (!info.isFile() || !info.isExecutable())
        return modeNone;

    QProcess process;
    process.start(tool, {QStringLiteral("get")}, QIODevice::ReadOnly);
    // Also false when the tool could not be started at all.
    if (!process.waitForFinished(modeToolTimeout)) {
        process.kill();
        // Waits for the killed tool to end, so that QProcess is not destroyed while it still runs.
        process.waitForFinished();
        return modeNone;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return modeNone;

    QByteArray output = process.readAllStandardOutput();
    if (output.endsWith('\n'))
        output.chop(1);
    bool ok = false;
    const int mode = output.toInt(&ok, 10);
    // "1\n" gives 1, while "3", text or no output gives modeNone.
    return ok && mode >= 0 && mode <= 2 ? mode : modeNone;
}

int operatingSystemMode()
{
    ModeCache* cache = modeCache();
    // Held while the tool runs, so threads that ask meanwhile wait for its answer and do not start
    // it again.
    QMutexLocker locker(&cache->mutex);
    if (cache->mode == modeUnknown) {
        // Asked once, whatever the answer: a broken or hanging tool must
        // not be run again for every plug-in.
        cache->mode = askOperatingSystemMode(cache->tool);
    }
    return cache->mode;
}

template<typename T>
int compareValues(const T& a, const T& b)
{
    // Needs nothing but operator<. Values with no order between them, such as NaN and a number,
    // count as equal.
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

} // namespace

int compareVariants(const QVariant& a, const QVariant& b)
{
    const int type = a.userType();
    // Values are compared as numbers or dates only when both have the same type; an int against an
    // unsigned int falls through to the end and counts as equal.
    if (type == b.userType()) {
        switch (type) {
        case QMetaType::QDateTime:
            return compareValues(a.toDateTime(), b.toDateTime());
        case QMetaType::Double:
            return compareValues(a.toDouble(), b.toDouble());
        case QMetaType::Int:
            return compareValues(a.toInt(), b.toInt());
        case QMetaType::UInt:
            return compareValues(a.toUInt(), b.toUInt());
        case QMetaType::LongLong:
            return compareValues(a.toLongLong(), b.toLongLong());
        case QMetaType::ULongLong:
            return compareValues(a.toULongLong(), b.toULongLong());
        default:
            break;
        }
    }
    // Two strings end up here as well, since the switch has no case for them. One string is
    // enough: the int 10 against the string "9" is compared as text, not by value.
    if (type == QMetaType::QString || b.userType() == QMetaType::QString)
        return a.toString().localeAwareCompare(b.toString());
    return 0;
}

namespace Core {

void moveForCenter(QWidget* widget)
{
    if (!widget)
        return;
    const QRect area = availableArea();
    // Uses the widget's present size, so it has to be resized beforehand. 800 by 600 in an area of
    // 1920 by 1080 at 0,0 goes to 560,240.
    moveToGlobal(widget, QPoint(area.x() + (area.width() - widget->width()) / 2,
                                area.y() + (area.height() - widget->height()) / 2));
}

void moveForPresentation(QWidget* widget)
{
    if (!widget)
        return;
    const QRect area = availableArea();
    const int width = area.width();
    const int height = area.height();
    // Ignores the widget's size and takes the corner that centres a widget half as wide and high
    // as the area: 480,270 for 1920 by 1080. The size itself is not changed here.
    moveToGlobal(widget, QPoint(area.x() + (width - width / 2) / 2,
                                area.y() + (height - height / 2) / 2));
}

QString version()
{
    return QStringLiteral("1.7.181b1");
}

QString dataSizeAsString(qint64 bytes)
{
    double value = double(bytes);
    // Small and negative counts are printed exactly, without decimals.
    if (value < 1024)
        return QString::number(bytes) + QLatin1Char(' ') + QObject::tr("B");

    int divisions = 0;
    // 1536 is divided once and becomes "1.50 KB". Four divisions are the limit, so 1024 TB stays
    // in TB.
    do {
        value /= 1024;
        ++divisions;
    } while (value >= 1024 && divisions < 4);

    QString unit;
    switch (divisions) {
    case 1:
        unit = QObject::tr("KB");
        break;
    case 2:
        unit = QObject::tr("MB");
        break;
    case 3:
        unit = QObject::tr("GB");
        break;
    default:
        unit = QObject::tr("TB");
        break;
    }
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + unit;
}

QString md5HashForString(const QString& text)
{
    // The text is hashed in the locale's 8-bit encoding, so outside ASCII the result depends on
    // the locale.
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toLocal8Bit(), QCryptographicHash::Md5).toHex());
}

bool startProcess(const QString& commandLine)
{
    // Splits at blanks and honours double quotes, but no shell is involved: pipes, wildcards and
    // variables reach the program as plain text.
    QStringList arguments = QProcess::splitCommand(commandLine);
    if (arguments.isEmpty())
        return false;
    const QString program = arguments.takeFirst();
    return startProcess(program, arguments, QString(), QProcessEnvironment());
}

bool startProcess(const QString& program, const QStringList& arguments,
                  const QString& workingDirectory, const QProcessEnvironment& environment)
{
    QString command = program;
    QStringList commandArguments = arguments;
    // The child gets its environment from here: changing our own would
    // race with every other thread of the process.
    std::vector<QByteArray> overrides;
    for (const QString& name : environment.keys())
        overrides.push_back(name.toLocal8Bit() + '=' + environment.value(name).toLocal8Bit());
    // Read from our own environment, not from the one passed in.
    const QString rootDisplay = qEnvironmentVariable("ROOT_DISPLAY");
    if (!rootDisplay.isEmpty()) {
        overrides.push_back("DISPLAY=" + rootDisplay.toLocal8Bit());
        command = rootDisplayWrapperPath();
        // The wrapper receives the program as its first argument, followed by the program's own.
        // The checks below then apply to the wrapper's path.
        commandArguments.prepend(program);
    }
    if (command.isEmpty())
        return false;
    if (!command.contains(QLatin1Char('/'))) {
        // posix_spawn does not search PATH, so a bare name is resolved here, with our own PATH and
        // not one given in the environment argument.
        command = QStandardPaths::findExecutable(command);
        if (command.isEmpty())
            return false;
    }

    // The rest of our environment, as bytes, less what is overridden.
    std::vector<QByteArray> env;
    for (char** variable = environ; variable && *variable; ++variable) {
        const QByteArray entry(*variable);
        const int equals = entry.indexOf('=');
        // Keeps the "=" so that whole names are compared: "HOME=" does not match an override of
        // HOMEPAGE.
        const QByteArray name = entry.left(equals + 1);
        bool overridden = false;
        for (const QByteArray& o : overrides) {
            // An entry without "=" has an empty name, which every override would start with; the
            // first test keeps such an entry.
            if (equals >= 0 && o.startsWith(name)) {
                overridden = true;
                break;
            }
        }
        if (!overridden)
            env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());

    std::vector<QByteArray> args;
    args.push_back(QFile::encodeName(command));
    for (const QString& argument : qAsConst(commandArguments))
        args.push_back(QFile::encodeName(argument));
    // The pointers lead into the byte arrays of args, as those of envp do into env, so neither
    // vector may change before the spawn.
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    // The end of both arrays is found by this null pointer.
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // posix_spawn shares our memory until the exec instead of copying our
    // page tables as fork does: a large process starts programs far faster.
    // The child gets a session of its own, no blocked signals and a
    // default SIGPIPE, as a detached start gives it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK
                                              | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    // The child changes directory before the exec, so a relative command with a slash is looked up
    // from there, and a directory that cannot be entered makes the spawn fail. With no directory
    // given the child stays in ours.
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The error is the return value, not errno, and pid is meaningful only when it is 0.
    if (error != 0)
        return false;
    // The program is our own child despite its new session, so its exit status has to be
    // collected. The result true says that it started, not how it ended.
    ChildReaper::watch(pid);
    return true;
}

QMap<uint, QString> currentProcessGroups()
{
    QMap<uint, QString> groups;
    const auto add = [&groups](gid_t id) {
        // Groups without a name are left out.
        const QString name = Entry::groupName(id);
        if (!name.isEmpty())
            groups.insert(id, name);
    };

    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> ids(static_cast<size_t>(count));
        // Gives -1 if the list has grown since it was counted; the loop then does nothing.
        const int got = getgroups(count, ids.data());
        for (int i = 0; i < got; ++i)
            add(ids[size_t(i)]);
    }
    // The system need not list the effective group among the others. If it does, the map still
    // holds it once.
    add(getegid());
    return groups;
}

bool shouldLoadPlugin(const QJsonObject& metaData)
{
    const int mode = operatingSystemMode();
    // Without a known mode no plug-in is held back.
    if (mode < 0)
        return true;

    const QJsonValue modes =
        metaData.value(QLatin1String("MetaData")).toObject().value(QLatin1String("KavoModes"));
    if (!modes.isArray())
        return true;

    QVector<int> allowed;
    const QJsonArray list = modes.toArray();
    for (const QJsonValue& value : list) {
        // Gives -1 also for anything that is not a whole number; either
        // makes the list void.
        const int allowedMode = value.toInt(-1);
        if (allowedMode == -1) {
            allowed.clear();
            break;
        }
        allowed.append(allowedMode);
    }
    // In mode 1 the list [0, 1] loads the plug-in and [0, 2] does not. An empty list or a void one
    // such as [1, "x"] sets no limit.
    return allowed.isEmpty() || allowed.contains(mode);
}

void setModeSwitchProgram(const QString& path)
{
    ModeCache* cache = modeCache();
    QMutexLocker locker(&cache->mutex);
    cache->tool = path;
    // Makes the next check run the new tool; plug-ins already judged are not looked at again.
    cache->mode = modeUnknown;
}

void setRootDisplayWrapper(const QString& path)
{
    RootDisplayWrapper* wrapper = rootDisplayWrapper();
    QMutexLocker locker(&wrapper->mutex);
    wrapper->path = path;
}

} // namespace Core

} // namespace Marlin
