// The previewer's standard output as the preview panel reads it: the bytes
// cut into reads of arbitrary sizes (the first up to eight bytes give the
// sizes, cycling), then fed one read after another. The window id taken is
// that of the last complete line that is exactly "WinId: " and a decimal
// number from 1 to 4294967295 (up to a NUL byte), however the reads fall;
// what follows the last line feed waits, and taken as it is names the id
// that the same rule gives it.

#include "fuzzsupport.h"
#include "actions/previeweroutput_p.h"

#include <QByteArray>
#include <QList>

using namespace Marlin;

namespace {

quint32 idOfLine(QByteArray line)
{
    const int nul = line.indexOf('\0');
    if (nul >= 0)
        line.truncate(nul);
    if (!line.startsWith("WinId: "))
        return 0;
    const QByteArray number = line.mid(7);
    if (number.isEmpty() || number.size() > 10)
        return 0;
    bool digits = true;
    quint64 value = 0;
    for (const char c : number) {
        digits = digits && c >= '0' && c <= '9';
        value = value * 10 + quint64(c - '0');
    }
    return digits && value > 0 && value <= 0xffffffffu ? quint32(value) : 0;
}

quint32 expectedId(const QByteArray& stream)
{
    quint32 id = 0;
    QList<QByteArray> lines = stream.split('\n');
    // What follows the last line feed is no line yet.
    lines.removeLast();
    for (const QByteArray& line : qAsConst(lines)) {
        if (const quint32 lineId = idOfLine(line))
            id = lineId;
    }
    return id;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t cutCount = qMin<size_t>(size, 8);
    const QByteArray stream(reinterpret_cast<const char*>(data) + cutCount, int(size - cutCount));

    PreviewerOutput output;
    quint32 taken = 0;
    int at = 0;
    for (size_t cut = 0; at < stream.size(); ++cut) {
        const int length = cutCount ? qMax(1, int(data[cut % cutCount])) : stream.size();
        if (const quint32 id = output.feed(stream.mid(at, length)))
            taken = id;
        at += length;
    }
    MARLIN_FUZZ_CHECK(taken == expectedId(stream), QString::fromLatin1(stream.toHex()));
    const QByteArray waiting = stream.mid(stream.lastIndexOf('\n') + 1);
    MARLIN_FUZZ_CHECK(output.isWaiting() == !waiting.isEmpty(), QString::fromLatin1(stream.toHex()));
    MARLIN_FUZZ_CHECK(output.takeWaiting() == idOfLine(waiting), QString::fromLatin1(stream.toHex()));
    MARLIN_FUZZ_CHECK(!output.isWaiting() && output.takeWaiting() == 0, QString());
    // Read at once, the same.
    PreviewerOutput whole;
    MARLIN_FUZZ_CHECK(whole.feed(stream) == taken, QString());
    return 0;
}
