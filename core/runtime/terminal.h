#pragma once

#include "marlincore_export.h"

#include <QString>
#include <QStringList>

namespace Marlin {

// The terminal that programs, scripts and folders open in: the desktop
// family's own (wren-term) or Debian's x-terminal-emulator alternative,
// whichever the use prefers and is installed. Looked up on the search path
// at each find, so that a terminal installed meanwhile is used.
class MARLINCORE_EXPORT Terminal
{
public:
    enum Use {
        // A shell in a folder, and executable scripts: the family's first.
        Folder,
        Script,
        // Applications and desktop entries that ask for a terminal: the
        // alternative first, the one the user or the system chose.
        Application,
    };

    // The terminal installed now for that use; a null one when neither is.
    static Terminal find(Use use);

    static QString familyProgram();
    static QString alternativeProgram();

    bool isNull() const { return m_program.isEmpty(); }
    // The program's name, as it is found on the search path.
    QString program() const { return m_program; }

    // The words that run command (a program and its arguments) in this
    // terminal. With keepOpen the window stays open once the command has
    // ended, so that its output can be read: the family's terminal has an
    // option for it, the alternative runs the command through a shell that
    // waits for Enter. Empty for a null terminal.
    QStringList commandWords(const QStringList& command, bool keepOpen = false) const;

private:
    QString m_program;
};

} // namespace Marlin
