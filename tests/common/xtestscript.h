#pragma once

// Pointer and keyboard input through XTest for the real drags of the X11
// tests.

#include <QPoint>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

} // namespace MarlinTest
