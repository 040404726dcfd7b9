#pragma once

#include <QThread>

#include <condition_variable>
#include <mutex>

namespace Marlin {

class FOpsThread;

// The one thread on which a job's items run, one after another, so that an
// item costs a hand-over instead of a thread of its own. Each item's end is
// reported to the receiver's thread as a queued call of done.
class ItemRunner : public QThread
{
public:
    ItemRunner(QObject* receiver, void (*done)(QObject*));
    ~ItemRunner() override;

    // The runner must be idle.
    void post(FOpsThread* item);
    // Leaves the runner to itself: it ends after the current item and
    // deletes that item and itself.
    void abandon();

protected:
    void run() override;

private:
    QObject* const m_receiver;
    void (*const m_done)(QObject*);
    std::mutex m_mutex;
    std::condition_variable m_wake;
    FOpsThread* m_item = nullptr;
    bool m_quit = false;
    bool m_abandoned = false;
};

} // namespace Marlin
