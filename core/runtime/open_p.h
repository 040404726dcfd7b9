#pragma once

#include "marlincore_export.h"

#include <QString>
#include <QWeakPointer>

class QDBusInterface;
class QProcess;

namespace Marlin {

class MARLINCORE_EXPORT OpenPrivate
{
public:
    QWeakPointer<QDBusInterface> openInterface;

    // The programs of the run-as-user path: fixed system paths, so that a
    // process running as root never looks them up through PATH. Tests point
    // them at stand-ins.
    static QString runuserProgram;
    static QString openToolProgram;

    // Turns a process set up with program, arguments and environment into
    // one that runs that program through runuser as the user who invoked
    // sudo, with neither the sudo nor the D-Bus variables of this process.
    static void runAsInvokingUser(QProcess& process);
};

} // namespace Marlin
