// Mail attachments: any absolute paths, made into a "mailto:" text and read
// back as a mail program does (RFC 6068 values, then GLib's file URIs), are
// the same bytes in the same order.

#include "fuzzsupport.h"
#include "mailtourl.h"

#include <QFile>

#include <glib.h>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList paths;
    QList<QByteArray> expected;
    for (QByteArray part : Fuzz::splitInput(data, size, 4)) {
        // No file name holds a NUL byte.
        part.replace('\0', "");
        const QByteArray path = '/' + part;
        const QString text = QFile::decodeName(path);
        // Paths the locale codec cannot carry are not this target's concern.
        if (QFile::encodeName(text) != path)
            return 0;
        paths << text;
        expected << path;
    }

    const QByteArray mailto = mailtoWithAttachments(paths);
    if (!mailto.startsWith("mailto:"))
        Fuzz::fail("no mailto scheme");
    QList<QByteArray> items;
    if (!paths.isEmpty()) {
        if (mailto.size() < 8 || mailto.at(7) != '?')
            Fuzz::fail("no query", QString::fromLatin1(mailto));
        items = mailto.mid(8).split('&');
    }
    if (items.size() != expected.size())
        Fuzz::fail("wrong number of attachments", QString::fromLatin1(mailto));
    for (int n = 0; n < items.size(); ++n) {
        const QByteArray& item = items.at(n);
        if (!item.startsWith("attachment="))
            Fuzz::fail("not an attachment", QString::fromLatin1(item));
        char* uri = g_uri_unescape_string(item.constData() + 11, nullptr);
        if (!uri)
            Fuzz::fail("value does not decode", QString::fromLatin1(item));
        gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
        g_free(uri);
        if (!file)
            Fuzz::fail("not a file URI", QString::fromLatin1(item));
        const bool same = expected.at(n) == QByteArray(file);
        g_free(file);
        if (!same)
            Fuzz::fail("attachment names another file", QString::fromLatin1(item));
    }
    return 0;
}
