#pragma once

#include "legacycodec.h"

#include <QString>
#include <QTextCodec>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Text known to be ASCII between bytes and characters, sixteen at a time
// where the processor allows (the narrowing saturates anything else).
inline void narrowAscii(const QChar* text, int length, char* out)
{
    int i = 0;
#ifdef __SSE2__
    for (; i + 16 <= length; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < length; ++i)
        out[i] = char(text[i].unicode());
}

inline void widenAscii(const char* text, int length, QChar* out)
{
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= length; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    for (; i < length; ++i)
        out[i] = QLatin1Char(text[i]);
}

inline bool isAscii(const char* text, int length)
{
    return QtPrivate::isAscii(QLatin1String(text, length));
}

// Copies an ASCII text without NUL characters into buffer as its bytes,
// NUL-terminated, when it fits and the locale codec keeps ASCII; whether
// it did. Any other text goes through the codec.
inline bool asciiBytes(const QChar* text, int length, char* buffer, int capacity)
{
    if (length >= capacity || !QtPrivate::isAscii(QStringView(text, length))
        || !localeCodecKeepsAscii())
        return false;
    narrowAscii(text, length, buffer);
    if (std::memchr(buffer, 0, size_t(length)))
        return false;
    buffer[length] = '\0';
    return true;
}

} // namespace Marlin
