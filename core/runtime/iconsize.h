#pragma once

#include "marlincore_export.h"

#include <QMetaType>
#include <QString>

class QDataStream;

namespace Marlin {

// The icon size of a view: always one of the six sizes of the table, and
// stepped through them by the zoom actions.
class MARLINCORE_EXPORT IconSize
{
public:
    enum Size {
        Size16 = 16,
        Size22 = 22,
        Size32 = 32,
        Size48 = 48,
        Size64 = 64,
        Size128 = 128,
    };

    static const int sizes[];
    static const int nSizes = 6;

    IconSize() = default;
    IconSize(Size size) : m_size(size) {}
    // Snaps any number to the nearest size of the table (the smaller on a tie).
    IconSize(int pixels);

    bool canBeIncreased() const { return m_size != Size128; }
    bool canBeDecreased() const { return m_size != Size16; }
    // 0..5, or -1 for a size outside the table.
    int sizeIndex() const;
    void increase();
    void decrease();
    int toInt() const { return m_size; }

    static QString nameForIndex(int index);
    QString name() const;

    bool operator==(const IconSize& other) const { return m_size == other.m_size; }
    bool operator!=(const IconSize& other) const { return m_size != other.m_size; }

private:
    int m_size = Size16;
};

MARLINCORE_EXPORT QDataStream& operator<<(QDataStream& stream, const IconSize& size);
MARLINCORE_EXPORT QDataStream& operator>>(QDataStream& stream, IconSize& size);

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::IconSize)
