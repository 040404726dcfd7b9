#include "views/headerstatecheck_p.h"

#include <QDataStream>
#include <QHeaderView>
#include <QVector>

namespace Marlin {

namespace {

// What a section may measure: QHeaderView keeps sizes in 20 bits.
constexpr int maxSectionSize = 0xFFFFF;
constexpr int versionMarker = 0xff;
// How far past its sections a header may keep a sort indicator. A header
// keeps the one it was given, also when a new model has fewer columns, and
// saves it so; but it shifts a kept one by every column inserted before it,
// so one near the top of the range would overflow.
constexpr int maxSortSection = 0xFFFF;

class Reader
{
public:
    explicit Reader(const QByteArray& bytes)
        : m_bytes(bytes)
        , m_stream(m_bytes)
    {
        m_stream.setVersion(QDataStream::Qt_5_15);
    }

    bool ok() const { return m_ok && m_stream.status() == QDataStream::Ok; }
    qint64 left() const { return m_stream.device()->bytesAvailable(); }
    bool atEnd() const { return left() == 0; }

    int readInt()
    {
        qint32 v = 0;
        if (left() < 4)
            m_ok = false;
        else
            m_stream >> v;
        return v;
    }

    qint8 readByte()
    {
        qint8 v = 0;
        if (left() < 1)
            m_ok = false;
        else
            m_stream >> v;
        return v;
    }

    bool readBool() { return readByte() != 0; }

    // A container's count, held to what the bytes left could carry.
    int readCount(int bytesPerItem)
    {
        quint32 n = 0;
        if (left() < 4) {
            m_ok = false;
            return 0;
        }
        m_stream >> n;
        if (quint64(n) * quint64(bytesPerItem) > quint64(left())) {
            m_ok = false;
            return 0;
        }
        return int(n);
    }

    QVector<int> readIntVector()
    {
        QVector<int> v;
        const int n = readCount(4);
        v.reserve(n);
        for (int i = 0; i < n && ok(); ++i)
            v.append(readInt());
        return v;
    }

    void fail() { m_ok = false; }

private:
    QByteArray m_bytes;
    QDataStream m_stream;
    bool m_ok = true;
};

bool inRange(int v, int low, int high)
{
    return v >= low && v <= high;
}

// Both empty (no section was ever moved) or each the other's inverse over
// every saved section.
bool indexTablesSound(const QVector<int>& visual, const QVector<int>& logical, int count)
{
    if (visual.isEmpty() && logical.isEmpty())
        return true;
    if (visual.size() != count || logical.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (!inRange(visual.at(i), 0, count - 1) || !inRange(logical.at(i), 0, count - 1))
            return false;
        if (logical.at(visual.at(i)) != i)
            return false;
    }
    return true;
}

} // namespace

bool HeaderStateCheck::isSound(const QByteArray& state, int sectionCount, Qt::Orientation orientation)
{
    if (state.isEmpty())
        return false;
    Reader in(state);
    if (in.readInt() != versionMarker || in.readInt() != 0 || !in.ok())
        return false;

    const int savedOrientation = in.readInt();
    const int order = in.readInt();
    const int sortSection = in.readInt();
    in.readBool(); // sort indicator shown
    const QVector<int> visual = in.readIntVector();
    const QVector<int> logical = in.readIntVector();
    // The hidden-section bits.
    quint32 bits = 0;
    {
        const int n = in.readCount(0);
        bits = quint32(n);
        const qint64 bytes = (qint64(bits) + 7) / 8;
        if (bytes > in.left())
            return false;
        quint8 last = 0;
        for (qint64 i = 0; i < bytes && in.ok(); ++i)
            last = quint8(in.readByte());
        // Bits past the end make the reader refuse the whole state.
        if ((bits & 7) && (last & ~((1u << (bits & 7)) - 1)))
            return false;
    }
    const int hiddenSizes = in.readCount(8);
    QVector<int> hiddenKeys;
    for (int i = 0; i < hiddenSizes && in.ok(); ++i) {
        hiddenKeys.append(in.readInt());
        if (!inRange(in.readInt(), 0, maxSectionSize))
            return false;
    }
    const int length = in.readInt();
    in.readInt(); // section count, unused by the reader
    for (int i = 0; i < 5; ++i) // movable, clickable, highlight, stretch last, cascading
        in.readBool();
    const int stretchSections = in.readInt();
    const int contentsSections = in.readInt();
    const int defaultSize = in.readInt();
    const int minimumSize = in.readInt();
    const int alignment = in.readInt();
    const int resizeMode = in.readInt();
    const int sections = in.readCount(12);
    qint64 total = 0;
    for (int i = 0; i < sections && in.ok(); ++i) {
        const int size = in.readInt();
        const int spanned = in.readInt();
        const int mode = in.readInt();
        // Every writer since Qt 5 writes one section per item.
        if (!inRange(size, 0, maxSectionSize) || spanned != 1
            || !inRange(mode, QHeaderView::Interactive, QHeaderView::ResizeToContents))
            return false;
        total += size;
    }
    if (!in.ok())
        return false;
    // Later writers append the resize precision, whether the default size
    // was set and the last section's size; older states end here.
    if (!in.atEnd()) {
        in.readInt();
        if (!in.atEnd())
            in.readBool();
        if (!in.atEnd()) {
            const int lastSize = in.readInt();
            if (!inRange(lastSize, -1, maxSectionSize))
                return false;
        }
        if (!in.ok() || !in.atEnd())
            return false;
    }

    // The header takes the saved orientation as its own: a column header
    // given a row header's layout turns and counts the model's rows.
    if (savedOrientation != orientation)
        return false;
    if (order != Qt::AscendingOrder && order != Qt::DescendingOrder)
        return false;
    if (sectionCount >= 0 && sections > sectionCount)
        return false;
    if (!inRange(sortSection, -1, maxSortSection))
        return false;
    if (!indexTablesSound(visual, logical, sections))
        return false;
    if (bits != 0 && int(bits) != sections)
        return false;
    for (int key : qAsConst(hiddenKeys)) {
        if (!inRange(key, 0, sections - 1))
            return false;
    }
    if (length < 0 || total != length)
        return false;
    if (!inRange(stretchSections, 0, sections) || !inRange(contentsSections, 0, sections))
        return false;
    // A minimum of -1 means the style's.
    if (!inRange(defaultSize, 0, maxSectionSize) || !inRange(minimumSize, -1, maxSectionSize))
        return false;
    if (!inRange(resizeMode, QHeaderView::Interactive, QHeaderView::ResizeToContents))
        return false;
    if (alignment < 0 || (alignment & ~int(Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)))
        return false;
    return true;
}

} // namespace Marlin
