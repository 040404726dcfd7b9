#pragma once

#include "wrenplatformgui_export.h"

#include <QString>

// Shows the help topic: the first "wren/help/TOPIC/index.html" of the data
// folders, opened by the desktop. False when there is no such page or it
// could not be opened.
WRENPLATFORMGUI_EXPORT bool wrenHelpShow(const QString& topic);
