/*
 * Turns a list of URLs into clipboard data and back. The URLs travel in one format, and a second
 * one holds "1" for a cut or "0" for a copy. Reading compares that marker with the operation asked
 * for and gives no URLs when they differ.
 */
#include "runtime/defaultprocessor_p.h"

#include <QMimeData>

namespace Marlin {

namespace {

const QString uriListType = QStringLiteral("text/uri-list");
const QString cutSelectionType = QStringLiteral("application/x-kde-cutselection");

} // namespace

QStringList DefaultProcessor::mimeTypes() const
{
    return {uriListType, cutSelectionType};
}

// Encoded URLs hold no line breaks, so CRLF can end each one. Operations other than copy and cut
// get no marker.
void DefaultProcessor::writeUrls(QMimeData* data, Clipboard::Operation operation,
                                 const QList<QUrl>& urls) const
{
    QByteArray list;
    for (const QUrl& url : urls)
        list += url.toEncoded() + "\r\n";
    data->setData(uriListType, list);
    if (operation == Clipboard::ClipboardCopy || operation == Clipboard::ClipboardCut)
        data->setData(cutSelectionType,
                      QByteArray(operation == Clipboard::ClipboardCut ? "1" : "0"));
}

// handled stays false when there is no list or it is empty, and is true with an empty result when
// the marker names the other operation.
QList<QUrl> DefaultProcessor::readUrls(const QMimeData* data, Clipboard::Operation operation,
                                       bool* handled) const
{
    *handled = false;
    if (!data->hasFormat(uriListType))
        return {};

    if (operation == Clipboard::ClipboardCopy || operation == Clipboard::ClipboardCut) {
        // Without the marker the list counts as a copy.
        const QByteArray marker = data->data(cutSelectionType);
        const Clipboard::Operation stored = marker.startsWith('1') ? Clipboard::ClipboardCut
                                                                    : Clipboard::ClipboardCopy;
        if (stored != operation) {
            *handled = true;
            return {};
        }
    }

    QByteArray bytes = data->data(uriListType);
    if (bytes.isEmpty())
        return {};
    // A closing NUL would otherwise form a last line of its own and be added as a URL.
    if (bytes.endsWith('\0'))
        bytes.chop(1);

    QList<QUrl> urls;
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QByteArray trimmed = line.trimmed();
        // Comment lines of the URI list format; no URL starts with '#'.
        if (trimmed.startsWith('#'))
            continue;
        urls.append(QUrl::fromEncoded(trimmed, QUrl::TolerantMode));
    }
    *handled = true;
    return urls;
}

} // namespace Marlin
