// The locale codec: any byte string (a file name) comes back unchanged from
// its text, and any text can be encoded. The one exception is kept as the
// codec documents it: valid UTF-8 of the escape code points themselves
// decodes to those code points, which encode to single bytes.

#include "fuzzsupport.h"
#include "legacycodec.h"

#include <QFile>
#include <QTextCodec>
#include <QVector>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    if (!dynamic_cast<LegacyCodec*>(QTextCodec::codecForLocale()))
        Fuzz::fail("the legacy codec is not the locale codec");
    return 0;
}

namespace {

// Valid UTF-8 that holds an escape code point.
bool isException(const QByteArray& bytes, const QString& text)
{
    if (text != QString::fromUtf8(bytes.constData(), bytes.size()))
        return false;
    const QVector<uint> codePoints = text.toUcs4();
    for (uint c : codePoints) {
        if (c >= 0x10FE00 && c <= 0x10FE7F)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QTextCodec* codec = QTextCodec::codecForLocale();

    const QString text = codec->toUnicode(bytes);
    if (!isException(bytes, text))
        MARLIN_FUZZ_CHECK(codec->fromUnicode(text) == bytes, QString::fromLatin1(bytes.toHex()));
    // Qt's file-name conversions end at a NUL, as names do.
    const QByteArray name = bytes.left(bytes.indexOf('\0'));
    const QString decodedName = QFile::decodeName(name);
    if (!isException(name, decodedName))
        MARLIN_FUZZ_CHECK(QFile::encodeName(decodedName) == name, QString::fromLatin1(name.toHex()));

    // The same bytes as UTF-16 text, lone surrogates and all.
    const QString units(reinterpret_cast<const QChar*>(data), int(size / 2));
    const QByteArray encoded = codec->fromUnicode(units);
    // What the codec writes, it reads back to the same bytes.
    MARLIN_FUZZ_CHECK(codec->fromUnicode(codec->toUnicode(encoded)) == encoded,
                      QString::fromLatin1(encoded.toHex()));
    return 0;
}
