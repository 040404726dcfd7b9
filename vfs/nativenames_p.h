#pragma once

#include "legacycodec.h"

#include <QTextCodec>

namespace Marlin {

// Whether the locale codec turns every ASCII byte into the same character
// and back, so that ASCII file names may skip it.
inline bool localeCodecKeepsAscii()
{
    const QTextCodec* codec = QTextCodec::codecForLocale();
    if (!codec)
        return false;
    switch (codec->mibEnum()) {
    case LegacyCodec::MibEnum:
    case 3: // US-ASCII
    case 4: // ISO-8859-1
    case 106: // UTF-8
    case 111: // ISO-8859-15
        return true;
    default:
        return false;
    }
}

inline bool isAscii(const char* text, int length)
{
    unsigned char any = 0;
    for (int i = 0; i < length; ++i)
        any |= static_cast<unsigned char>(text[i]);
    return any < 0x80;
}

// Copies an ASCII text without NUL characters into buffer as its bytes,
// NUL-terminated, when it fits and the locale codec keeps ASCII; whether
// it did. Any other text goes through the codec.
inline bool asciiBytes(const QChar* text, int length, char* buffer, int capacity)
{
    if (length >= capacity || !localeCodecKeepsAscii())
        return false;
    for (int i = 0; i < length; ++i) {
        const ushort c = text[i].unicode();
        if (c >= 0x80 || c == 0)
            return false;
        buffer[i] = char(c);
    }
    buffer[length] = '\0';
    return true;
}

} // namespace Marlin
