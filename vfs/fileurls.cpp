#include "fileurls.h"

#include <QFile>

namespace Marlin {

namespace {

// Bytes left as they are in a file URL's path; everything else is written
// as %XX. The same set as GLib's file URIs, so both agree on the bytes.
bool isPlainPathByte(uchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '/': case '-': case '_': case '.': case '~': case '!': case '$': case '&':
    case '\'': case '(': case ')': case '*': case '+': case ',': case '=': case ':':
    case '@':
        return true;
    default:
        return false;
    }
}

} // namespace

QUrl fileUrlFromLocalPath(const QString& path)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = QFile::encodeName(path);
    QByteArray encoded("file://");
    encoded.reserve(encoded.size() + 3 * bytes.size());
    for (const char byte : bytes) {
        const uchar c = uchar(byte);
        if (isPlainPathByte(c)) {
            encoded += byte;
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xF];
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

bool isLocalFileUrl(const QUrl& url)
{
    if (url.scheme() != QLatin1String("file"))
        return false;
    const QString host = url.host(QUrl::FullyDecoded);
    return host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

QString localPathFromFileUrl(const QUrl& url)
{
    if (!isLocalFileUrl(url))
        return QString();
    // The encoded form keeps bytes that are not UTF-8 as they were sent;
    // Qt's own decoding would turn them into U+FFFD.
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (!bytes.startsWith('/') || bytes.contains('\0'))
        return QString();
    return QFile::decodeName(bytes);
}

} // namespace Marlin
