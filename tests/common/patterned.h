#pragma once

// Data for files that a job copies: each byte depends on its offset and
// the 4 KiB block it is in, so that a block that is lost, repeated or put
// at another offset shows.

#include <QByteArray>

namespace MarlinTest {

inline QByteArray patterned(int size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 + i / 4096);
    return data;
}

} // namespace MarlinTest
