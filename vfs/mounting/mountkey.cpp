#include "mounting/mountkey.h"

#include <QFile>

namespace Marlin {

namespace {

const QUrl::FormattingOptions keyOptions = QUrl::RemovePath | QUrl::RemoveFragment
    | QUrl::StripTrailingSlash | QUrl::RemovePassword;

QString keyEnding(const QUrl& url)
{
    return url.path(QUrl::FullyDecoded).startsWith(QLatin1String("/~")) ? QStringLiteral("/~/")
                                                                         : QStringLiteral("/");
}

} // namespace

QString mountKeyForUrl(const QUrl& url)
{
    return url.toString(keyOptions) + keyEnding(url);
}

QString pathBelowMountKey(const QUrl& url)
{
    // Compared in the encoded form, where a "#" or "%" of a name cannot pass
    // for the fragment's mark or an escape, then decoded as a file name.
    const QString key = url.toString(keyOptions | QUrl::FullyEncoded) + keyEnding(url);
    // Built with the flags' own operator: Qt's free one for two enums makes an
    // out-of-range enum value.
    QUrl::FormattingOptions fullOptions(QUrl::RemovePassword);
    fullOptions |= QUrl::FullyEncoded;
    const QString full = url.toString(fullOptions);
    if (!full.startsWith(key))
        return QString();
    return QFile::decodeName(QByteArray::fromPercentEncoding(full.mid(key.size()).toLatin1()));
}

QString decodedUrlPath(const QUrl& url)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

bool isSafeMountUrlValue(const QString& value, const QString& forbidden)
{
    if (value.startsWith(QLatin1Char('-')) || value == QLatin1String(".")
        || value == QLatin1String(".."))
        return false;
    for (const QChar c : value) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('/')
            || forbidden.contains(c))
            return false;
    }
    // The value names the mount folder, which the mount table gives back as
    // bytes: a name that the file-name codec reads back as another one (a
    // non-character turns the whole name into escapes) would leave its mount
    // unknown once the service starts again.
    return QFile::decodeName(QFile::encodeName(value)) == value;
}

} // namespace Marlin
