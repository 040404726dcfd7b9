#pragma once

// Windows on the test's X display as a window manager sees them: found by
// their process or name, closed by the close button.

#include <QByteArray>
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

// The mapped top-level windows for which keep(window) holds, lowest in the
// stack first.
template<typename Keep>
QList<Window> mappedWindows(Display* display, Keep keep)
{
    QList<Window> result;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return result;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable
            && keep(children[i]))
            result << children[i];
    }
    if (children)
        XFree(children);
    return result;
}

// The process that says it owns a window, or -1.
inline qint64 windowPid(Display* display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    qint64 pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data)
            == Success
        && data && items == 1 && format == 32)
        pid = qint64(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// The mapped top-level windows of a process, lowest in the stack first.
inline QList<Window> windowsOf(Display* display, qint64 pid)
{
    return mappedWindows(display, [&](Window window) { return windowPid(display, window) == pid; });
}

// The mapped top-level windows named title, lowest in the stack first.
inline QList<Window> windowsNamed(Display* display, const QByteArray& title)
{
    return mappedWindows(display, [&](Window window) {
        char* name = nullptr;
        const bool named = XFetchName(display, window, &name) && name && title == name;
        if (name)
            XFree(name);
        return named;
    });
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
