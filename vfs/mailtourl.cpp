#include "mailtourl.h"

#include "fileurls.h"

#include <QUrl>

namespace Marlin {

QByteArray mailtoWithAttachments(const QStringList& localPaths)
{
    // Written by hand: parsing it through QUrl again would decode the values.
    QByteArray text("mailto:");
    char separator = '?';
    for (const QString& path : localPaths) {
        const QByteArray url = fileUrlFromLocalPath(path).toEncoded();
        text += separator;
        text += "attachment=";
        text += url.toPercentEncoding();
        separator = '&';
    }
    return text;
}

} // namespace Marlin
