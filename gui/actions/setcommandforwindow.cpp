/*
 * Packs a command and its arguments into one byte buffer and stores it as a window property.
 */
#include "actions/setcommandforwindow.h"

#include <QWidget>
#include <QX11Info>

#include <xcb/xcb.h>

namespace Marlin {

void setCommandForWindow(QWidget* window, const QString& command, const QStringList& args)
{
    if (!window || !QX11Info::isPlatformX11())
        return;
    QByteArray bytes = command.toLocal8Bit();
    // The NUL ends each word: "ls" with "-l" gives six bytes.
    bytes.append('\0');
    for (const QString& arg : args) {
        bytes.append(arg.toLocal8Bit());
        bytes.append('\0');
    }
    // winId() creates the native window if there is none yet.
    xcb_change_property(QX11Info::connection(), XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(window->winId()), XCB_ATOM_WM_COMMAND,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(bytes.size()),
                        bytes.constData());
}

} // namespace Marlin
