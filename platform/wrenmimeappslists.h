#pragma once

#include "wrenplatform_export.h"

#include <QStringList>

// The mimeapps.list files of the freedesktop.org MIME-applications
// associations, most significant first: for each of the user's configuration
// folder, the system configuration folders, the user's applications folder
// and the system applications folders, the desktop-specific files (one per
// name in XDG_CURRENT_DESKTOP, lower case) before the general one. Files that
// do not exist are listed too, so that a file made later is not missed.
WRENPLATFORM_EXPORT QStringList GetMimeappsLists();

// The user's general mimeapps.list, in the configuration folder.
WRENPLATFORM_EXPORT QString GetWritableMimeappsList();

// The user's desktop-specific file for writing, or empty. It is empty: a
// value written there would hide what other programs write to the general
// file, which they all read and write.
WRENPLATFORM_EXPORT QString GetWritableDesktopMimeappsList();

// The user's desktop-specific files that would hide a value written to
// the general one.
WRENPLATFORM_EXPORT QStringList GetUserDesktopMimeappsLists();
