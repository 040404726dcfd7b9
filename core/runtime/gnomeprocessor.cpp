/*
 * Converts between URL lists and clipboard data that has a word, copy or cut, on its first line
 * and an encoded URL on each line after it. Both directions act only for those two operations, and
 * reading also requires the word to fit the operation asked for.
 */
#include "runtime/gnomeprocessor_p.h"

#include <QMimeData>

namespace Marlin {

namespace {

const QString gnomeType = QStringLiteral("x-special/gnome-copied-files");

} // namespace

QStringList GnomeProcessor::mimeTypes() const
{
    return {gnomeType};
}

void GnomeProcessor::writeUrls(QMimeData* data, Clipboard::Operation operation,
                               const QList<QUrl>& urls) const
{
    if (operation != Clipboard::ClipboardCopy && operation != Clipboard::ClipboardCut)
        return;
    QByteArray bytes(operation == Clipboard::ClipboardCut ? "cut\n" : "copy\n");
    for (int i = 0; i < urls.size(); ++i) {
        if (i > 0)
            bytes += '\n';
        bytes += urls.at(i).toEncoded();
    }
    data->setData(gnomeType, bytes);
}

QList<QUrl> GnomeProcessor::readUrls(const QMimeData* data, Clipboard::Operation operation,
                                     bool* handled) const
{
    *handled = false;
    if (operation != Clipboard::ClipboardCopy && operation != Clipboard::ClipboardCut)
        return {};
    if (!data->hasFormat(gnomeType))
        return {};
    QByteArray bytes = data->data(gnomeType);
    if (bytes.isEmpty())
        return {};

    const int newline = bytes.indexOf('\n');
    // A word without a newline carries no URLs, yet the data counts as handled, as it does for a
    // mismatched word below.
    if (newline < 0) {
        *handled = true;
        return {};
    }
    const QByteArray header = bytes.left(newline).trimmed();
    const bool matches = (header == "copy" && operation == Clipboard::ClipboardCopy)
        || (header == "cut" && operation == Clipboard::ClipboardCut);
    *handled = true;
    if (!matches)
        return {};

    // Trimming a line does not strip a NUL, so a trailing one is removed before it can end up in
    // the last URL.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeFirst();
    QList<QUrl> urls;
    for (const QByteArray& line : qAsConst(lines)) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            urls.append(QUrl::fromEncoded(trimmed, QUrl::TolerantMode));
    }
    return urls;
}

} // namespace Marlin
