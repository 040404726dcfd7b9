#include "actions/previeweroutput_p.h"

#include <QString>
#include <QStringList>

namespace Marlin {

namespace {

// No line of the protocol comes near this; a program that never ends its
// line must not fill the memory.
constexpr int maxLineLength = 4096;

} // namespace

quint32 PreviewerOutput::windowIdOfLine(const QByteArray& line)
{
    // The text ends at the first NUL byte.
    const int nul = line.indexOf('\0');
    const QString text = QString::fromLocal8Bit(nul < 0 ? line : line.left(nul));
    if (!text.startsWith(QLatin1String("WinId: ")))
        return 0;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return 0;
    const QString& number = parts.at(1);
    // Plain decimal digits only: no sign, no blanks around them.
    if (number.isEmpty() || number.size() > 10)
        return 0;
    for (const QChar c : number) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const uint id = number.toUInt(&ok, 10);
    return ok ? id : 0;
}

quint32 PreviewerOutput::feed(const QByteArray& bytes)
{
    quint32 id = 0;
    int start = 0;
    for (;;) {
        const int end = bytes.indexOf('\n', start);
        append(bytes.constData() + start, (end < 0 ? bytes.size() : end) - start);
        if (end < 0)
            break;
        if (const quint32 lineId = windowIdOfLine(m_tail))
            id = lineId;
        m_tail.clear();
        start = end + 1;
    }
    return id;
}

void PreviewerOutput::append(const char* data, int size)
{
    // What lies beyond the limit cannot change the line's meaning: a valid
    // line is far shorter, and text after a NUL byte does not count.
    const int room = maxLineLength - m_tail.size();
    if (room > 0)
        m_tail.append(data, qMin(room, size));
}

bool PreviewerOutput::isWaiting() const
{
    return !m_tail.isEmpty();
}

quint32 PreviewerOutput::takeWaiting()
{
    const quint32 id = windowIdOfLine(m_tail);
    m_tail.clear();
    return id;
}

void PreviewerOutput::reset()
{
    m_tail.clear();
}

} // namespace Marlin
