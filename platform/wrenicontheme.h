#pragma once

#include "wrenplatformgui_export.h"

#include <QByteArray>

// The current icon theme's answers about which icon shows a MIME type or a
// URL. Names come back in UTF-8. Asks the theme that QIcon uses, so it is
// for the GUI thread.
class WRENPLATFORMGUI_EXPORT WrenIconTheme
{
public:
    static WrenIconTheme* instance();
    // The theme now in use; the same object, which follows theme changes.
    static WrenIconTheme* current();

    // The first of the type's own icon, its generic icon and its ancestors'
    // own and generic icons (nearest first) that the theme has; empty when
    // the theme has none of them or the type is unknown.
    QByteArray getMimeIconName(const QByteArray& mimeType) const;
    // The icon of the object a URL names: the MIME icon of a local file or
    // folder (by name only when it does not exist), a web page for the web
    // schemes, a remote folder for the file-transfer ones, else empty.
    QByteArray getURLIconName(const QByteArray& url) const;

    // Makes the names this system asks for ("unknown", "dialog-cancel" and
    // the rest) resolve: outside a desktop session, where Qt names no theme
    // or only "hicolor" and may not search the system's icon folders, the
    // installed "breeze" becomes the theme; under another theme it becomes
    // the fallback. For the GUI thread, once the application object exists.
    static void useThemeWithSystemNames();

private:
    WrenIconTheme() = default;
};
