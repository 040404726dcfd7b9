#pragma once

#include "wrenplatformgui_export.h"

// Switches the mode that wrenInTabletMode() reports and tells every window
// with a style change, as the desktop does; for tests.
WRENPLATFORMGUI_EXPORT void wrenSetTabletMode(bool on);
