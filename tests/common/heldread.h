#pragma once

// A read of a file held where the test chooses, whatever file system the
// file is on and whatever its ACLs, through the kernel's permission events
// (fanotify, root only): the first read of the file that comes once when()
// holds waits until the test releases it, as a read of a slow disk would.
// A process killed meanwhile ends at once.

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace MarlinTest {

class HeldRead
{
public:
    // when is asked on a thread of the fixture's at each read of the file
    // until one is held.
    HeldRead(const QByteArray& path, std::function<bool()> when);
    // Releases a held read, and lets every read of the file go from then.
    ~HeldRead();
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    bool isValid() const { return m_group >= 0; }
    // Whether a read waits now.
    bool isHeld() const { return m_held.load(); }
    void release();

private:
    void answer();

    std::function<bool()> m_when;
    int m_group = -1;
    int m_wake = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    bool m_stopping = false;
    std::atomic<bool> m_held{false};
};

} // namespace MarlinTest
