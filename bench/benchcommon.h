#pragma once

// What every benchmark does the same way: the middle of its runs, a
// process's resident memory, the machine's load while it ran, and settings
// of its own rather than the user's.

#include <QFile>
#include <QTemporaryDir>

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The middle run; -1 when nothing ran.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Resident memory of a process (0: this one) in kB; -1 when it is gone.
inline long residentKb(qint64 pid = 0)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toLong();
    }
    return -1;
}

// Before the application object, so that nothing reads the user's own
// settings; widgets go offscreen unless a platform was chosen.
inline bool useOwnConfig(const QTemporaryDir& config, bool widgets)
{
    if (!config.isValid())
        return false;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    if (widgets && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

// The number after an option's "--name=", or fallback when arg is another.
inline int optionValue(const char* arg, const char* name, int fallback)
{
    const size_t length = std::strlen(name);
    return std::strncmp(arg, name, length) == 0 ? std::atoi(arg + length) : fallback;
}

// The machine's load average over the last minute; -1 when unknown. A
// figure is read beside the load it was taken at: the same work takes
// longer while other programs compete for the processors.
inline double loadAverage()
{
    double load = -1;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}

// The lowest and highest load seen while the runs of one figure went.
struct LoadRange
{
    double low = -1;
    double high = -1;

    void take()
    {
        const double load = loadAverage();
        if (load < 0)
            return;
        low = low < 0 ? load : std::min(low, load);
        high = std::max(high, load);
    }
    void take(const LoadRange& other)
    {
        for (const double load : {other.low, other.high}) {
            if (load >= 0) {
                low = low < 0 ? load : std::min(low, load);
                high = std::max(high, load);
            }
        }
    }
    // "load 2.10-5.34", "load 0.40" or "load ?".
    QByteArray text() const
    {
        if (low < 0)
            return QByteArrayLiteral("load ?");
        char buffer[48];
        if (high - low < 0.005)
            std::snprintf(buffer, sizeof buffer, "load %.2f", low);
        else
            std::snprintf(buffer, sizeof buffer, "load %.2f-%.2f", low, high);
        return QByteArray(buffer);
    }
};

} // namespace
