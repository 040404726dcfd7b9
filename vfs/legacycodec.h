#pragma once

#include "marlinvfs_export.h"

#include <QTextCodec>

// The process's locale codec: strict UTF-8 for valid input, and for any
// input that is not valid UTF-8 a byte-by-byte decoding that maps each byte
// 0x80-0xFF to the private code point U+10FE00 + (byte - 0x80) and encodes
// those code points back to the same bytes. File names that are not UTF-8
// thus lead back to their files. Stateless: every call stands alone.
class MARLINVFS_EXPORT LegacyCodec : public QTextCodec
{
public:
    // Not UTF-8's 106: Qt's directory iterator skips every name that is not
    // strict UTF-8 when the locale codec claims 106, which would hide exactly
    // the files this codec exists for. With any other value it asks the codec,
    // which accepts every name.
    static constexpr int MibEnum = -106;

    LegacyCodec() = default;
    // Hands the locale back to Qt's default codec.
    ~LegacyCodec() override;

    QByteArray name() const override;
    QList<QByteArray> aliases() const override;
    int mibEnum() const override;

protected:
    QString convertToUnicode(const char* in, int length, ConverterState* state) const override;
    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override;
};

namespace Marlin {

// Creates the codec (Qt owns it) and makes it the locale codec when the
// locale codec is UTF-8. The environment variable "MARLIN_NO_LEGACY_CODEC",
// set to any value, turns this off.
MARLINVFS_EXPORT void installLegacyCodec();

} // namespace Marlin
