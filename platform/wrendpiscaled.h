#pragma once

#include "wrenplatformgui_export.h"

#include <QtGlobal>

// A length in device-independent pixels (1/96 inch) as pixels of the
// primary screen: the length times the screen's logical DPI over 96. The
// length unchanged when there is no screen.
WRENPLATFORMGUI_EXPORT qreal wrenDpiScaled(qreal length);
