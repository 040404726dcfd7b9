/*
 * Process-wide helpers: comparing variants, placing windows, formatting sizes, starting detached
 * programs, listing the process's groups and deciding whether a plug-in suits the system's mode.
 * Two global objects hold the shared state, each behind its own mutex: the mode tool's path with
 * its cached answer, and the path of the root display wrapper. The setters at the end replace
 * those paths, and operatingSystemMode() and startProcess() pick them up on their next use.
 */
#include "core.h"
#include "core_p.h"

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
#include <QVariant>
#include <QVector>
#include <QWidget>

#include <sys/types.h>
#include <unistd.h>

#include <vector>

namespace Marlin {

namespace {

// Unknown means not asked yet, none means asked without a usable answer. Keeping them apart lets a
// failure be cached like any other result.
const int modeUnknown = -2;
const int modeNone = -1;
const int modeToolTimeout = 30000;

// The operating system's mode, asked of its tool once per process.
struct ModeCache
{
    // Guards both fields below and stays locked while the tool runs, so other threads wait for
    // that one answer instead of starting the tool again.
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
    QMutexLocker locker(&wrapper->mutex);
    return wrapper->path;
}

QRect availableArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// move() takes parent coordinates, which for a window are global ones.
void moveToGlobal(QWidget* widget, const QPoint& point)
{
    QWidget* parent = widget->isWindow() ? nullptr : widget->parentWidget();
    widget->move(parent ? parent->mapFromGlobal(point) : point);
}

// Gives 0, 1 or 2 as printed by the tool, and modeNone for everything else: no executable file, a
// timeout, a crash, a non-zero exit code or other output.
int askOperatingSystemMode(const QString& tool)
{
    const QFileInfo info(tool);
    if (!info.isFile() || !info.isExecutable())
        return modeNone;

    QProcess process;
    process.start(tool, {QStringLiteral("get")}, QIODevice::ReadOnly);
    // Also false when the program could not be started. After a timeout the child is killed and
    // waited for, so that it is not still running when the QProcess is destroyed.
    if (!process.waitForFinished(modeToolTimeout)) {
        process.kill();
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
    return ok && mode >= 0 && mode <= 2 ? mode : modeNone;
}

int operatingSystemMode()
{
    ModeCache* cache = modeCache();
    QMutexLocker locker(&cache->mutex);
    if (cache->mode == modeUnknown) {
        // Asked once, whatever the answer: a broken or hanging tool must
        // not be run again for every plug-in.
        cache->mode = askOperatingSystemMode(cache->tool);
    }
    return cache->mode;
}

// Needs only operator<; two values of which neither is less count as equal.
template<typename T>
int compareValues(const T& a, const T& b)
{
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

} // namespace

// Values of one listed type compare natively, so the ints 9 and 10 give -1. If either side is a
// string both compare as text, so int 9 goes after the string "10". Other pairs, such as an int
// with a double, give 0 and count as equal.
int compareVariants(const QVariant& a, const QVariant& b)
{
    const int type = a.userType();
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
    if (type == QMetaType::QString || b.userType() == QMetaType::QString)
        return a.toString().localeAwareCompare(b.toString());
    return 0;
}

namespace Core {

// In an area of 1920x1080 at the origin, a widget of 800x600 goes to (560, 240). The area's own
// offset is added so that panels at the left or top are respected.
void moveForCenter(QWidget* widget)
{
    if (!widget)
        return;
    const QRect area = availableArea();
    moveToGlobal(widget, QPoint(area.x() + (area.width() - widget->width()) / 2,
                                area.y() + (area.height() - widget->height()) / 2));
}

// Places the top left corner as if the widget filled half the area each way: (480, 270) in
// 1920x1080. The widget's real size is neither read nor changed.
void moveForPresentation(QWidget* widget)
{
    if (!widget)
        return;
    const QRect area = availableArea();
    const int width = area.width();
    const int height = area.height();
    moveToGlobal(widget, QPoint(area.x() + (width - width / 2) / 2,
                                area.y() + (height - height / 2) / 2));
}

QString version()
{
    return QStringLiteral("1.7.181b1");
}

// Below 1024 the exact count is shown; 1536 becomes "1.50 KB". Division stops after four steps, so
// 2048 TB stays "2048.00 TB".
QString dataSizeAsString(qint64 bytes)
{
    double value = double(bytes);
    if (value < 1024)
        return QString::number(bytes) + QLatin1Char(' ') + QObject::tr("B");

    int divisions = 0;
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

// The hash is taken over the locale's 8-bit encoding, so text outside ASCII can hash differently
// under another locale.
QString md5HashForString(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toLocal8Bit(), QCryptographicHash::Md5).toHex());
}

// Quotes are honoured when splitting, but no shell is involved: pipes, wildcards and variables
// reach the program as plain text. A blank command line gives false.
bool startProcess(const QString& commandLine)
{
    QStringList arguments = QProcess::splitCommand(commandLine);
    if (arguments.isEmpty())
        return false;
    const QString program = arguments.takeFirst();
    return startProcess(program, arguments, QString(), QProcessEnvironment());
}

bool startProcess(const QString& program, const QStringList& arguments,
                  const QString& workingDirectory, const QProcessEnvironment& environment)
{
    // The child gets its environment through the process object: changing
    // our own would race with every other thread of the process.
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    // Entries from the caller replace inherited variables of the same name; the rest are passed on
    // unchanged.
    childEnvironment.insert(environment);

    QProcess process;
    const QString rootDisplay = qEnvironmentVariable("ROOT_DISPLAY");
    // ROOT_DISPLAY is read from this process, not from the caller's environment. When set, the
    // wrapper is started with the program as its first argument, and DISPLAY is inserted last so
    // that it wins over the caller's value.
    if (rootDisplay.isEmpty()) {
        process.setProgram(program);
        process.setArguments(arguments);
    } else {
        childEnvironment.insert(QStringLiteral("DISPLAY"), rootDisplay);
        process.setProgram(rootDisplayWrapperPath());
        process.setArguments(QStringList(program) + arguments);
    }
    process.setWorkingDirectory(workingDirectory);
    process.setProcessEnvironment(childEnvironment);
    // True says only that the child was started; it runs on independently and its exit code is not
    // seen here.
    return process.startDetached();
}

QMap<uint, QString> currentProcessGroups()
{
    QMap<uint, QString> groups;
    const auto add = [&groups](gid_t id) {
        const QString name = Entry::groupName(id);
        if (!name.isEmpty())
            groups.insert(id, name);
    };

    // The first call only asks for the number of groups. Should the second fail, got is -1 and the
    // loop adds nothing.
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> ids(static_cast<size_t>(count));
        const int got = getgroups(count, ids.data());
        for (int i = 0; i < got; ++i)
            add(ids[size_t(i)]);
    }
    // POSIX leaves open whether getgroups() reports the effective group, so it is added
    // separately; the map keeps a repeated id once.
    add(getegid());
    return groups;
}

// Refuses a plug-in only when the mode is known and a valid, non-empty list lacks it. In mode 0
// the list [1, 2] refuses, while [1, "x"] and [] both load.
bool shouldLoadPlugin(const QJsonObject& metaData)
{
    const int mode = operatingSystemMode();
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
    return allowed.isEmpty() || allowed.contains(mode);
}

void setModeSwitchProgram(const QString& path)
{
    ModeCache* cache = modeCache();
    QMutexLocker locker(&cache->mutex);
    cache->tool = path;
    // Forgets the old tool's answer under the same lock as the path change, so the next query runs
    // the new tool.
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
