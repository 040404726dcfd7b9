#pragma once

#include "marlincore_export.h"

#include <QString>
#include <QStringList>

namespace Marlin {

// The terminal that programs, scripts and folders open in: the desktop
// family's own where it is installed, else Debian's x-terminal-emulator
// alternative. Looked up on the search path at each find, so that a
// terminal installed meanwhile is used.
class MARLINCORE_EXPORT Terminal
{
public:
    // The terminal installed now; a null one when neither is.
    static Terminal find();

    static QString familyProgram();
    static QString alternativeProgram();

    bool isNull() const { return m_program.isEmpty(); }
    // The program's name, as it is found on the search path.
    QString program() const { return m_program; }

    // The words that run command (a program and its arguments) in this
    // terminal. With keepOpen the family's terminal stays open once the
    // command has ended, so that its output can be read; the alternative
    // has no such option and closes. Empty for a null terminal.
    QStringList commandWords(const QStringList& command, bool keepOpen = false) const;

private:
    QString m_program;
};

} // namespace Marlin
