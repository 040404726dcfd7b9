#pragma once

#include "wrenplatformgui_export.h"

// Whether the desktop runs in tablet mode. The desktop tells the windows of
// a switch with a style change. Nothing on this desktop reports the mode,
// so it is off unless a test switches it (wrentabletmode_p.h).
WRENPLATFORMGUI_EXPORT bool wrenInTabletMode();
