#include "terminal.h"

#include <QStandardPaths>

#include <algorithm>

namespace Marlin {

Terminal Terminal::find(Use use)
{
    QStringList order{familyProgram(), alternativeProgram()};
    if (use == Application)
        std::reverse(order.begin(), order.end());
    Terminal terminal;
    for (const QString& program : qAsConst(order)) {
        if (!QStandardPaths::findExecutable(program).isEmpty()) {
            terminal.m_program = program;
            break;
        }
    }
    return terminal;
}

QString Terminal::familyProgram()
{
    return QStringLiteral("wren-term");
}

QString Terminal::alternativeProgram()
{
    return QStringLiteral("x-terminal-emulator");
}

QStringList Terminal::commandWords(const QStringList& command, bool keepOpen) const
{
    if (isNull())
        return QStringList();
    QStringList words(m_program);
    const bool family = m_program == familyProgram();
    if (keepOpen && family)
        words << QStringLiteral("--noclose");
    // Both take every word after "-e" as the command and its arguments.
    words << QStringLiteral("-e");
    if (keepOpen && !family) {
        // The command reaches the shell as its positional parameters, never
        // in the text: whatever a file is named, only it runs.
        words << QStringLiteral("/bin/sh") << QStringLiteral("-c")
              << QStringLiteral("\"$@\"; printf '\\n%s' 'Press Enter to close this window.'; read -r _")
              << QStringLiteral("sh");
    }
    return words + command;
}

} // namespace Marlin
