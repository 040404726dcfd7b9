#pragma once

#include "marlincore_export.h"

#include <QThread>

namespace Marlin {

class ThreadPrivate;

// Base of the worker threads: an exit code and error text for the outcome,
// and a cooperative suspend switch. The controlling thread calls suspend()
// and release(); the worker calls checkSuspend() between its steps and
// blocks there while it is suspended.
class MARLINCORE_EXPORT Thread : public QThread
{
    Q_OBJECT
public:
    explicit Thread(QObject* parent = nullptr);
    ~Thread() override;

    int exitCode() const;
    void setExitCode(int code);
    QString errorString() const;
    void setErrorString(const QString& text);

    // Called by the worker: returns at once while running, blocks until
    // release() while suspended. Always returns true.
    bool checkSuspend();
    // Returns after the next suspend() that actually suspends the thread.
    void waitForSuspend();

public Q_SLOTS:
    // From the controlling thread only; a second suspend() does nothing.
    void suspend();
    void release();

private:
    Q_DISABLE_COPY(Thread)
    ThreadPrivate* const d;
};

} // namespace Marlin
