#pragma once

#include "marlingui_export.h"

#include <QByteArray>

namespace Marlin {

// The standard output of the previewer program, read as it arrives: lines
// of "WinId: " and a decimal window id. A line may come in several reads;
// its start is kept until its line feed, or until the reader takes it as
// it is: a previewer may end its last line without one.
class MARLINGUI_EXPORT PreviewerOutput
{
public:
    // The window id of the last complete valid line in the bytes, 0 when
    // none of the lines completed by them carries one.
    quint32 feed(const QByteArray& bytes);
    // Whether an unfinished line waits for its line feed.
    bool isWaiting() const;
    // The window id that the unfinished line names as it is, 0 for none;
    // the line is forgotten.
    quint32 takeWaiting();
    // Forgets an unfinished line, for a new previewer.
    void reset();

    // The id that one line without its line feed names, 0 for none.
    static quint32 windowIdOfLine(const QByteArray& line);

private:
    void append(const char* data, int size);

    QByteArray m_tail;
};

} // namespace Marlin
