/*
 * Puts entries on the clipboard as URLs and reads them back through an ordered list of processors.
 * When writing, each processor adds its formats to the same data object; when reading, the first
 * one that claims the data decides. setEntries also takes references on the mounted archives the
 * entries lie in, and a one-time connection to the clipboard's change signal returns them through
 * releaseArchiveMounts.
 */
#include "runtime/clipboard.h"

#include "clients/archivemountsmanagerproxy.h"
#include "runtime/clipboardprocessor.h"
#include "runtime/defaultprocessor_p.h"
#include "runtime/gnomeprocessor_p.h"
#include "vfs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace Marlin {

class ClipboardPrivate
{
public:
    GnomeProcessor gnomeProcessor;
    DefaultProcessor defaultProcessor;
    // Not owned. The order of registration is the order in which readers are tried.
    QList<ClipboardProcessor*> processors;
    QStringList registeredMimeTypes;
    std::set<QString> archiveMountPoints;
    // Lives while a change of the clipboard is awaited to give the
    // references back; a child of the clipboard.
    QPointer<QObject> releaseContext;

    void releaseArchiveMounts();
};

void ClipboardPrivate::releaseArchiveMounts()
{
    // The set is emptied before the manager is called, so the same references cannot be returned
    // twice. The clear() is needed because a moved-from set has no defined content.
    const std::set<QString> paths = std::move(archiveMountPoints);
    archiveMountPoints.clear();
    ArchiveMountsManagerProxy* mounts = VFS::ptr()->archiveMountsManager();
    if (mounts) {
        // Backwards, because a path that extends another sorts after it and is thus released
        // before it.
        for (auto it = paths.crbegin(); it != paths.crend(); ++it)
            mounts->unrefMountPath(*it);
    }
    // Deleting the context drops the connection, so one change of the clipboard releases once. It
    // comes last because this may be running from that very connection. With no context pending it
    // does nothing.
    delete releaseContext.data();
}

Clipboard* Clipboard::m_ptr = nullptr;

Clipboard::Clipboard() : d(new ClipboardPrivate)
{
    // Registered first, so its formats take precedence over the default ones when data carries
    // both.
    registerProcessor(&d->gnomeProcessor);
    registerProcessor(&d->defaultProcessor);
}

Clipboard::~Clipboard()
{
    delete d;
}

Clipboard* Clipboard::ptr()
{
    if (!m_ptr)
        m_ptr = new Clipboard;
    return m_ptr;
}

QClipboard* Clipboard::clipboard()
{
    // A plain core application has no clipboard to ask for.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

const QMimeData* Clipboard::clipboardMimeData(QClipboard* clipboard)
{
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

void Clipboard::registerProcessor(ClipboardProcessor* processor)
{
    if (!processor)
        return;
    d->processors.append(processor);
    const QStringList types = processor->mimeTypes();
    for (const QString& type : types) {
        if (!d->registeredMimeTypes.contains(type))
            d->registeredMimeTypes.append(type);
    }
}

void Clipboard::setEntries(const EntryList& entries, Operation operation)
{
    QClipboard* board = clipboard();
    // Leaves before any reference is taken, as there would be no change signal to return it.
    if (!board)
        return;

    VFS* vfs = VFS::ptr();
    auto* data = new QMimeData;
    const QList<QUrl> urls = vfs->urlsFromEntries(entries);

    // Every mounted archive that an entry lies in, nested ones included.
    std::set<QString> archives;
    ArchiveMountsManagerProxy* mounts = vfs->archiveMountsManager();
    if (mounts) {
        for (const Entry& entry : entries) {
            // Walks from the entry itself up to the root. The set keeps an archive once however
            // many entries share it, so two files from one archive cost one reference.
            for (Entry e = entry; !e.isNull(); e = vfs->parent(e)) {
                if (!e.isArchiveMountPoint())
                    continue;
                const QString local = e.localPath();
                if (!mounts->mountPath(local).isEmpty())
                    archives.insert(local);
            }
        }
        // Taken before the previous content gives its own back, so that an
        // archive in both stays mounted.
        for (const QString& archive : archives)
            mounts->refMountPath(archive);
    }

    for (const ClipboardProcessor* processor : qAsConst(d->processors))
        processor->writeUrls(data, operation, urls);

    // The clipboard takes ownership of the data.
    board->setMimeData(data, QClipboard::Clipboard);
    // The change above gives back the previous content's references; should
    // the clipboard not have announced it, they are given back here.
    if (d->releaseContext)
        d->releaseArchiveMounts();

    // Recorded only after the new data is set; any earlier, the signal for our own change would
    // give the new references straight back.
    d->archiveMountPoints = std::move(archives);
    if (!d->archiveMountPoints.empty()) {
        d->releaseContext = new QObject(board);
        QObject::connect(board, &QClipboard::dataChanged, d->releaseContext,
                         [this] { d->releaseArchiveMounts(); });
    }
}

EntryList Clipboard::entries(Operation operation) const
{
    // Null without a GUI application, which gives an empty list.
    const QMimeData* data = clipboardMimeData(clipboard());
    if (!data)
        return EntryList();
    return VFS::ptr()->entriesFromUrls(urlsFor(operation, data));
}

EntryList Clipboard::dropEntries(const QMimeData* data) const
{
    if (!data)
        return EntryList();
    return VFS::ptr()->entriesFromUrls(urlsFor(ClipboardDrag, data));
}

QMimeData* Clipboard::dragMimeData(const EntryList& entries) const
{
    auto* data = new QMimeData;
    const QList<QUrl> urls = VFS::ptr()->urlsFromEntries(entries);
    for (const ClipboardProcessor* processor : qAsConst(d->processors))
        processor->writeUrls(data, ClipboardDrag, urls);
    return data;
}

QList<QUrl> Clipboard::urlsFor(Operation operation, const QMimeData* data) const
{
    // Data in none of the registered formats never reaches the processors.
    if (actualMimeTypes(data).isEmpty())
        return {};
    QList<QUrl> urls;
    for (const ClipboardProcessor* processor : qAsConst(d->processors)) {
        bool handled = false;
        urls = processor->readUrls(data, operation, &handled);
        // Stops even when the list is empty: a processor that knows the data but has no URLs for
        // this operation has the final word. If none claims the data, the last one's result is
        // returned.
        if (handled)
            break;
    }
    return urls;
}

QStringList Clipboard::actualMimeTypes(const QMimeData* data) const
{
    QStringList types;
    if (!data)
        return types;
    const QString formats = data->formats().join(QLatin1Char(';'));
    for (const QString& type : qAsConst(d->registeredMimeTypes)) {
        // Searches the joined text, so a registered "text/plain" also matches
        // "text/plain;charset=utf-8". The result follows the order of registration, not that of
        // the data.
        if (formats.contains(type))
            types.append(type);
    }
    return types;
}

std::set<QString> Clipboard::archiveMountPoints() const
{
    return d->archiveMountPoints;
}

void Clipboard::clear()
{
    // Setting empty data is a change like any other, and its signal returns the archive
    // references.
    if (QClipboard* board = clipboard())
        board->setMimeData(new QMimeData, QClipboard::Clipboard);
}

Entry Clipboard::compatibleEntry(const Entry& entry)
{
    VFS* vfs = VFS::ptr();
    // An entry whose URL does not lead back to an entry comes out null.
    const EntryList entries = vfs->entriesFromUrls(vfs->urlsFromEntries(EntryList(entry)));
    return entries.isEmpty() ? Entry() : entries.constFirst();
}

} // namespace Marlin
