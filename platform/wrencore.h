#pragma once

#include "wrenplatform_export.h"

#include <string>

// Folder kinds understood by GetWrenDir().
enum WrenDirKind {
    WrenTempDir = 1,
    WrenStartMenuDir = 4,
    WrenDesktopDir = 6,
    WrenDocumentsDir = 7,
    WrenTrashDir = 8,
    WrenToolBarDir = 17,
    WrenAutostartDir = 25,
};

// Session kinds returned by whatWrenSession(); 7 and 8 are kiosk sessions.
enum WrenSessionKind {
    WrenOrdinarySession = 1,
    WrenKioskSession = 7,
    WrenKioskGuestSession = 8,
};

// The desktop family's organisation name, in the local 8-bit encoding.
WRENPLATFORM_EXPORT const char* GetOrganization();

// The folder of the given kind as UTF-8 text; empty for an unknown kind.
// Nothing is cached: each call reads the user's folder settings again.
WRENPLATFORM_EXPORT std::string GetWrenDir(int kind);

// The kind of the running desktop session. The session manager publishes it
// in WREN_SESSION_KIND; without it the session is an ordinary one.
WRENPLATFORM_EXPORT int whatWrenSession();
