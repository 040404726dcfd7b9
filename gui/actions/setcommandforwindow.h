#pragma once

#include "marlingui_export.h"

#include <QStringList>

class QWidget;

namespace Marlin {

// Publishes the command line that would start window again to the X11
// window manager (WM_COMMAND: each word in the local 8-bit encoding,
// followed by a NUL). Nothing on other platforms.
MARLINGUI_EXPORT void setCommandForWindow(QWidget* window, const QString& command,
                                          const QStringList& args);

} // namespace Marlin
