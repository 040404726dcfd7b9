#pragma once

// Pointer and keyboard input through XTest for the real drags, clicks and
// typing of the X11 tests.

#include <QByteArray>
#include <QPoint>
#include <QTest>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>

#include <functional>
#include <vector>

namespace MarlinTest {

// The pointer and the Control key of the display, one step per timer tick,
// so that the steps go on inside the drag's own event loop.
class Script
{
public:
    explicit Script(Display* display) : m_display(display)
    {
        m_timer.setInterval(30);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_next < m_steps.size())
                m_steps.at(m_next++)();
            if (m_next == m_steps.size())
                m_timer.stop();
        });
    }

    void moveTo(const QPoint& global)
    {
        m_steps.push_back([this, global] {
            XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), CurrentTime);
            XFlush(m_display);
        });
    }
    // In steps of a few pixels, as a hand moves.
    void glide(const QPoint& from, const QPoint& to, int steps)
    {
        for (int i = 1; i <= steps; ++i)
            moveTo(from + (to - from) * i / steps);
    }
    void button(bool press)
    {
        m_steps.push_back([this, press] {
            XTestFakeButtonEvent(m_display, 1, press, CurrentTime);
            XFlush(m_display);
        });
    }
    void control(bool press)
    {
        m_steps.push_back([this, press] {
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, XK_Control_L), press,
                              CurrentTime);
            XFlush(m_display);
        });
    }
    void start() { m_timer.start(); }
    bool isDone() const { return m_next == m_steps.size(); }

private:
    Display* m_display;
    QTimer m_timer;
    std::vector<std::function<void()>> m_steps;
    size_t m_next = 0;
};

// A connection to the test's display, or none where it lacks XTest.
inline Display* openXTestDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (display && !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

// The key of a character: printable ASCII is its own keysym.
inline KeySym keySymOf(char c)
{
    switch (c) {
    case '\n': return XK_Return;
    case '\t': return XK_Tab;
    case '\b': return XK_BackSpace;
    case '\x1b': return XK_Escape;
    default: return KeySym(static_cast<unsigned char>(c));
    }
}

// One press and release of a key, with modifiers held around it; then a
// short pause, so that the program takes each key before the next.
inline void pressKey(Display* display, KeySym key, std::initializer_list<KeySym> modifiers = {})
{
    for (const KeySym modifier : modifiers)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display, key);
    // A character on the key's second level needs Shift, as a hand types it.
    const bool shift = XkbKeycodeToKeysym(display, code, 0, 0) != key
        && XkbKeycodeToKeysym(display, code, 0, 1) == key;
    if (shift)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shift)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), False, CurrentTime);
    for (auto m = modifiers.end(); m != modifiers.begin();)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *--m), False, CurrentTime);
    XFlush(display);
    QTest::qWait(20);
}

inline void typeKeys(Display* display, const QByteArray& keys)
{
    for (const char c : keys)
        pressKey(display, keySymOf(c));
}

// A click, or a double click, of a mouse button where the pointer is taken.
inline void clickAt(Display* display, const QPoint& global, unsigned int button = 1,
                    int clicks = 1)
{
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
    for (int i = 0; i < clicks; ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    XFlush(display);
}

} // namespace MarlinTest
