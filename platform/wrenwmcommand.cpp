/*
 * Leaves one command at a time on the root window: a later call replaces the earlier text, read or
 * not.
 */
#include "wrenwmcommand.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

void SendCommandToWM(Display* display, const char* command)
{
    if (!display || !command)
        return;
    const Atom property = XInternAtom(display, "_WREN_WM_COMMAND", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XChangeProperty(display, DefaultRootWindow(display), property, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(command), int(std::strlen(command)));
    // The property change is only queued in Xlib's buffer; without this it could wait there until
    // a later X call.
    XFlush(display);
}
