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

    // The first of the type's own icon, its ancestors' icons and its
    // generic icon that the theme has; the type's own icon name when the
    // theme has none of them; empty for an unknown type.
    QByteArray getMimeIconName(const QByteArray& mimeType) const;
    // The icon of the object a URL names: the MIME icon of a local file or
    // folder (by name only when it does not exist), a web page for the web
    // schemes, a remote folder for the file-transfer ones, else empty.
    QByteArray getURLIconName(const QByteArray& url) const;

private:
    WrenIconTheme() = default;
};
