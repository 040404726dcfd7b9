/*
 * Provides a UTF-8 text codec for Qt that can carry bytes which are not valid UTF-8 through a
 * QString. Decoding first tries the whole input as strict UTF-8; on any fault it starts again and
 * takes every byte singly, turning those from 0x80 up into escape code points. Encoding turns
 * these code points back into single bytes. The install function makes the codec the locale's,
 * which QFile's name conversions use.
 */
#include "legacycodec.h"

namespace {

const uint kEscapeBase = 0x10FE00;

// Unicode non-characters: U+FDD0..U+FDEF and every code point ending in
// FFFE or FFFF.
bool isNonCharacter(uint c)
{
    // The mask drops the lowest bit, so one comparison covers both endings: 0x1FFFE and 0x1FFFF
    // both give 0xFFFE.
    return c > 0xFDCF && (c <= 0xFDEF || (c & 0xFFFE) == 0xFFFE);
}

// Strict UTF-8. Writes at most one unit per byte; false on any fault.
bool decodeStrict(const uchar* in, int length, ushort* out, int* written)
{
    int need = 0;
    uint min = 0;
    uint acc = 0;
    int n = 0;
    for (int i = 0; i < length; ++i) {
        const uchar b = in[i];
        if (need > 0) {
            if ((b & 0xC0) != 0x80)
                return false;
            acc = (acc << 6) | (b & 0x3F);
            if (--need > 0)
                continue;
            if (isNonCharacter(acc))
                return false;
            if (acc > 0xFFFF) {
                if (acc > 0x10FFFF)
                    return false;
                // 0xD7C0 is 0xD800 less 0x40, the 0x10000 offset shifted by ten. U+1F600 gives
                // 0xD7C0 + 0x7D = 0xD83D, then 0xDC00 + 0x200 = 0xDE00.
                out[n++] = ushort(0xD7C0 + (acc >> 10));
                out[n++] = ushort(0xDC00 + (acc & 0x3FF));
            } else {
                // Refuses surrogates and overlong forms: C0 80 yields 0, below its minimum of
                // 0x80. A four-byte form of a value under 0x10000 ends here too.
                if (acc < min || (acc >= 0xD800 && acc <= 0xDFFF))
                    return false;
                out[n++] = ushort(acc);
            }
        } else if (b < 0x80) {
            out[n++] = b;
        } else if ((b & 0xE0) == 0xC0) {
            need = 1;
            min = 0x80;
            acc = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            need = 2;
            min = 0x800;
            acc = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            need = 3;
            min = 0x10000;
            acc = b & 0x07;
        } else {
            return false;
        }
    }
    *written = n;
    // A sequence cut off by the end of the input is a fault as well.
    return need == 0;
}

// Every byte on its own: ASCII as itself, the rest as escape code points.
int decodeBytewise(const uchar* in, int length, ushort* out)
{
    int n = 0;
    for (int i = 0; i < length; ++i) {
        const uchar b = in[i];
        if (b < 0x80) {
            out[n++] = b;
        } else {
            // The pair stands for 0x10FE00 + (b - 0x80): byte 0xE9 becomes DBFF DE69, which is
            // U+10FE69.
            out[n++] = 0xDBFF;
            out[n++] = ushort(0xDD80 + b);
        }
    }
    return n;
}

// Writes one to four bytes without a terminator and returns the position after them.
// Non-characters become a question mark.
char* encodeCodePoint(uint c, char* out)
{
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else if (isNonCharacter(c)) {
        *out++ = '?';
    } else if (c <= 0xFFFF) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

} // namespace

LegacyCodec::~LegacyCodec()
{
    // Resets Qt to its default locale codec, so that it does not keep a pointer to this object.
    QTextCodec::setCodecForLocale(nullptr);
}

QByteArray LegacyCodec::name() const
{
    return QByteArrayLiteral("UTF-8");
}

QList<QByteArray> LegacyCodec::aliases() const
{
    return QList<QByteArray>();
}

int LegacyCodec::mibEnum() const
{
    return MibEnum;
}

// No state is kept between calls, so a sequence split over two calls is decoded as separate bytes.
QString LegacyCodec::convertToUnicode(const char* in, int length, ConverterState* state) const
{
    Q_UNUSED(state);
    if (length <= 0)
        return QString();
    // Room for the bytewise worst case of two units per byte.
    QString result(2 * length + 1, Qt::Uninitialized);
    ushort* out = reinterpret_cast<ushort*>(result.data());
    const uchar* bytes = reinterpret_cast<const uchar*>(in);
    int written = 0;
    if (!decodeStrict(bytes, length, out, &written))
        written = decodeBytewise(bytes, length, out);
    result.truncate(written);
    return result;
}

QByteArray LegacyCodec::convertFromUnicode(const QChar* in, int length, ConverterState* state) const
{
    Q_UNUSED(state);
    if (length <= 0)
        return QByteArray();
    // Three bytes per unit are enough: a single unit takes at most three, and a surrogate pair
    // takes four for its two units.
    QByteArray result(3 * length, Qt::Uninitialized);
    char* const begin = result.data();
    char* out = begin;
    ushort pending = 0;
    for (int i = 0; i < length; ++i) {
        const ushort x = in[i].unicode();
        // A high surrogate waits for its partner. If another unit follows, a question mark
        // replaces the surrogate and the unit is then handled on its own: D83D and A give ?A.
        if (pending) {
            if (QChar::isLowSurrogate(x)) {
                const uint c = QChar::surrogateToUcs4(pending, x);
                pending = 0;
                // Undoes the bytewise escape: U+10FE69 gives 0x80 + 0x69 = 0xE9.
                if (c >= kEscapeBase && c < kEscapeBase + 0x80)
                    *out++ = char(0x80 + (c - kEscapeBase));
                else
                    out = encodeCodePoint(c, out);
                continue;
            }
            *out++ = '?';
            pending = 0;
        }
        if (QChar::isLowSurrogate(x))
            *out++ = '?';
        else if (QChar::isHighSurrogate(x))
            pending = x;
        else
            out = encodeCodePoint(x, out);
    }
    // A high surrogate left at the end writes nothing.
    result.truncate(int(out - begin));
    return result;
}

namespace Marlin {

void installLegacyCodec()
{
    // Being set is enough, even to an empty value.
    if (qEnvironmentVariableIsSet("MARLIN_NO_LEGACY_CODEC"))
        return;
    // Registers itself with Qt, ahead of the codecs that exist already; Qt
    // deletes it at exit.
    auto* codec = new LegacyCodec;
    // Replace UTF-8, or an earlier instance of this codec; leave any other.
    QTextCodec* current = QTextCodec::codecForLocale();
    if (current && (current->mibEnum() == 106 || dynamic_cast<LegacyCodec*>(current)))
        QTextCodec::setCodecForLocale(codec);
}

} // namespace Marlin
