/*
 * Keeps an icon size on a fixed table of six pixel sizes and steps it up or down by one entry.
 * Numbers from outside, including those read from a stream, go through the snapping constructor.
 * Stepping and naming both go by the size's index in the table, so the names must stay in the
 * table's order.
 */
#include "runtime/iconsize.h"

#include <QCoreApplication>
#include <QDataStream>

#include <cstdlib>

namespace Marlin {

const int IconSize::sizes[] = {16, 22, 32, 48, 64, 128};

IconSize::IconSize(int pixels)
{
    // Sizes beyond either end are settled first, which also keeps the subtraction below within
    // small numbers.
    if (pixels < sizes[0]) {
        m_size = sizes[0];
        return;
    }
    if (pixels > sizes[nSizes - 1]) {
        m_size = sizes[nSizes - 1];
        return;
    }
    // For example, 40 is 8 away from both 32 and 48 and becomes 32, while 41 becomes 48.
    int best = sizes[0];
    for (int size : sizes) {
        // Strictly nearer only: on a tie the smaller size stays.
        if (std::abs(size - pixels) < std::abs(best - pixels))
            best = size;
    }
    m_size = best;
}

int IconSize::sizeIndex() const
{
    for (int i = 0; i < nSizes; ++i) {
        if (sizes[i] == m_size)
            return i;
    }
    // Possible because the constructor from Size stores its value without looking it up.
    return -1;
}

void IconSize::increase()
{
    const int index = sizeIndex();
    if (canBeIncreased() && index >= 0 && index + 1 < nSizes)
        m_size = sizes[index + 1];
}

void IconSize::decrease()
{
    const int index = sizeIndex();
    if (canBeDecreased() && index > 0)
        m_size = sizes[index - 1];
}

QString IconSize::nameForIndex(int index)
{
    // The literals are only marked for translation here; the lookup happens at each call, so it
    // follows the translators installed then.
    static const char* const names[nSizes] = {
        QT_TRANSLATE_NOOP("IconSize", "Tiny"),  QT_TRANSLATE_NOOP("IconSize", "Small"),
        QT_TRANSLATE_NOOP("IconSize", "Medium"), QT_TRANSLATE_NOOP("IconSize", "Large"),
        QT_TRANSLATE_NOOP("IconSize", "Very Large"), QT_TRANSLATE_NOOP("IconSize", "Huge"),
    };
    if (index < 0 || index >= nSizes)
        return QString();
    return QCoreApplication::translate("IconSize", names[index]);
}

QString IconSize::name() const
{
    const int index = sizeIndex();
    return index < 0 ? QString() : nameForIndex(index);
}

QDataStream& operator<<(QDataStream& stream, const IconSize& size)
{
    return stream << qint32(size.toInt());
}

QDataStream& operator>>(QDataStream& stream, IconSize& size)
{
    // A failed read leaves 0, which snaps to 16.
    qint32 pixels = 0;
    stream >> pixels;
    size = IconSize(int(pixels));
    return stream;
}

} // namespace Marlin
