#include "processcommandline.h"

namespace Marlin {

QByteArray ProcessCommandLine::lastArgument(const QByteArray& commandLine)
{
    int end = commandLine.size();
    // The closing NUL; a process that rewrote its command line may lack it.
    if (end > 0 && commandLine.at(end - 1) == '\0')
        --end;
    const int begin = commandLine.lastIndexOf('\0', end - 1) + 1;
    return end > 0 ? commandLine.mid(begin, end - begin) : QByteArray();
}

} // namespace Marlin
