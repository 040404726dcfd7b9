#pragma once

#include "marlingui_export.h"

#include <QByteArray>

namespace Marlin {

// The standard output of the previewer program, read as it arrives: lines
// of "WinId: " and a decimal window id. A line may come in several reads;
// its start is kept until its line feed.
class MARLINGUI_EXPORT PreviewerOutput
{
public:
    // The window id of the last complete valid line in the bytes, 0 when
    // none of the lines completed by them carries one.
    quint32 feed(const QByteArray& bytes);
    // Forgets an unfinished line, for a new previewer.
    void reset();

    // The id that one line without its line feed names, 0 for none.
    static quint32 windowIdOfLine(const QByteArray& line);

private:
    void append(const char* data, int size);

    QByteArray m_tail;
};

} // namespace Marlin
