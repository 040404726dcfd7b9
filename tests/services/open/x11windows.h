#pragma once

// The open service's windows on the test's X display, as a window manager
// sees them: found by their process, closed by the close button.

#include <QList>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace MarlinTest {

// Windows of the service come and go while the test looks at them: a
// window gone between two requests is no error of the test's.
inline int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The mapped top-level windows of a process, lowest in the stack first.
inline QList<Window> windowsOf(Display* display, qint64 pid)
{
    QList<Window> result;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return result;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data)
                == Success
            && data && items == 1 && format == 32 && qint64(*reinterpret_cast<unsigned long*>(data)) == pid)
            result << children[i];
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return result;
}

// Closes a window as a window manager's close button would.
inline void closeWindow(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

} // namespace MarlinTest
