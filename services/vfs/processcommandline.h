#pragma once

#include <QByteArray>

namespace Marlin {

// Reading of /proc/<pid>/cmdline: arguments separated and ended by NUL bytes.
class ProcessCommandLine
{
public:
    // The last argument, byte for byte (blanks, newlines and bytes that are
    // not UTF-8 included); the whole text when it holds one argument; empty
    // for an empty command line.
    static QByteArray lastArgument(const QByteArray& commandLine);
};

} // namespace Marlin
