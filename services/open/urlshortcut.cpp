#include "urlshortcut.h"

#include <QList>

namespace Marlin {

QString urlShortcutTarget(const QByteArray& content)
{
    bool inGroup = false;
    // A lone CR ends a line too: no URL holds a raw line break.
    QByteArray text = content;
    text.replace('\r', '\n');
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& raw : lines) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inGroup = line == "[InternetShortcut]";
            continue;
        }
        if (!inGroup || !line.startsWith("URL"))
            continue;
        const QByteArray rest = line.mid(3).trimmed();
        if (!rest.startsWith('='))
            continue;
        return QString::fromUtf8(rest.mid(1)).trimmed();
    }
    return QString();
}

} // namespace Marlin
