#pragma once

#include "wrenplatformgui_export.h"

typedef struct _XDisplay Display;

// Hands a command to the desktop's window manager: the text becomes the
// root window's "_WREN_WM_COMMAND" property (UTF8_STRING), which the window
// manager watches.
WRENPLATFORMGUI_EXPORT void SendCommandToWM(Display* display, const char* command);
