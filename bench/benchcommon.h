#pragma once

// What every benchmark does the same way: the middle of its runs, and
// settings of its own rather than the user's.

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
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

} // namespace
