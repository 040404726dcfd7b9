#pragma once

#include "marlincore_export.h"

#include <QApplication>

namespace Marlin {

class SingleApplicationPrivate;

// The application object of a session service program: one running instance
// per program and user. The first instance holds an advisory lock on a file
// in the user's runtime folder (without one, in a folder of the user's own
// that nobody else can enter), named after the program's path and the user;
// the kernel drops the lock with the process, so a crashed instance never
// blocks the next start. The session never restarts the program: its
// clients start it.
class MARLINCORE_EXPORT SingleApplication : public QApplication
{
    Q_OBJECT
public:
    SingleApplication(int& argc, char** argv);
    ~SingleApplication() override;

    // True when another instance of this program runs for this user.
    bool isRunning() const;

private:
    SingleApplicationPrivate* const d;
};

} // namespace Marlin
