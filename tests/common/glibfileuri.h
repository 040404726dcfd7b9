#pragma once

// GLib's own file URIs, as the other desktop programs write and read them:
// what the system's URLs of local files are checked against.

#include <QByteArray>

#include <glib.h>

namespace MarlinTest {

// GLib's file URI of a name given as bytes.
inline QByteArray glibUri(const QByteArray& path)
{
    gchar* uri = g_filename_to_uri(path.constData(), nullptr, nullptr);
    const QByteArray result(uri);
    g_free(uri);
    return result;
}

// GLib's reading of a file URI: the name's bytes; empty when it refuses it.
inline QByteArray glibPath(const QByteArray& uri)
{
    gchar* path = g_filename_from_uri(uri.constData(), nullptr, nullptr);
    const QByteArray result(path);
    g_free(path);
    return result;
}

} // namespace MarlinTest
