#pragma once

#include "marlincore_export.h"

#include <QMap>
#include <QString>

class QJsonObject;
class QProcessEnvironment;
class QStringList;
class QWidget;

namespace Marlin {

// Small process-wide helpers shared by the widgets, the models and the
// service programs.
namespace Core {

// Places a top-level widget in the middle of the default screen's free area.
MARLINCORE_EXPORT void moveForCenter(QWidget* widget);
// Places a top-level widget about a quarter into the default screen's free
// area, where progress windows go.
MARLINCORE_EXPORT void moveForPresentation(QWidget* widget);

MARLINCORE_EXPORT QString version();

// "512 B", "1.50 KB", ... up to "TB"; two fixed decimals above bytes.
MARLINCORE_EXPORT QString dataSizeAsString(qint64 bytes);

// MD5 of the text's local 8-bit form, as 32 lower-case hex digits.
MARLINCORE_EXPORT QString md5HashForString(const QString& text);

// Starts a program detached. When ROOT_DISPLAY names another X display, the
// program is started there through the root-display wrapper. The caller's
// own environment is never changed.
MARLINCORE_EXPORT bool startProcess(const QString& commandLine);
MARLINCORE_EXPORT bool startProcess(const QString& program, const QStringList& arguments,
                                    const QString& workingDirectory,
                                    const QProcessEnvironment& environment);

// Supplementary and effective groups of the process that have a name.
MARLINCORE_EXPORT QMap<uint, QString> currentProcessGroups();

// Whether a plug-in may be loaded in the operating system's current mode,
// judged by the "KavoModes" list in its metadata.
MARLINCORE_EXPORT bool shouldLoadPlugin(const QJsonObject& metaData);

} // namespace Core

} // namespace Marlin
