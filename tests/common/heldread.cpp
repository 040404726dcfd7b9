/*
 * Holds one read of a file by leaving the kernel's permission request for it unanswered. The
 * constructor opens a fanotify group and an eventfd and starts a thread in answer(), which polls
 * both and allows the reads that come. At the first read for which m_when() is true, that thread
 * sleeps on m_changed until release() or the destructor sets m_released.
 */
#include "heldread.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace MarlinTest {

HeldRead::HeldRead(const QByteArray& path, std::function<bool()> when)
    : m_when(std::move(when))
{
    m_group = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (m_group < 0)
        return;
    m_wake = ::eventfd(0, EFD_CLOEXEC);
    if (m_wake < 0 || ::fanotify_mark(m_group, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.constData()) != 0) {
        ::close(m_group);
        m_group = -1;
        return;
    }
    m_thread = std::thread([this] { answer(); });
}

HeldRead::~HeldRead()
{
    {
        // Set under the mutex, so that answer() cannot miss the change between testing m_released
        // and falling asleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        // poll() in answer() has no timeout: only a readable eventfd wakes it when no read comes.
        const quint64 one = 1;
        (void)::write(m_wake, &one, sizeof one);
        m_thread.join();
    }
    // What is still asked is let go with the group.
    if (m_group >= 0)
        ::close(m_group);
    if (m_wake >= 0)
        ::close(m_wake);
}

void HeldRead::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

void HeldRead::answer()
{
    bool heldOnce = false;
    alignas(fanotify_event_metadata) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{m_group, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        const ssize_t length = ::read(m_group, buffer, sizeof buffer);
        if (length <= 0)
            continue;
        const auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
        for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            // Once a read was held, m_when() is asked no more.
            if (!heldOnce && m_when()) {
                heldOnce = true;
                std::unique_lock<std::mutex> lock(m_mutex);
                m_held = true;
                m_changed.wait(lock, [this] { return m_released; });
                m_held = false;
            }
            // The reader stays blocked in the kernel until this answer is written.
            const fanotify_response response = {event->fd, FAN_ALLOW};
            (void)::write(m_group, &response, sizeof response);
            if (event->fd >= 0)
                ::close(event->fd);
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
    }
}

} // namespace MarlinTest
