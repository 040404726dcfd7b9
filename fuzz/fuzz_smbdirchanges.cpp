// The SMB directory cache applying a batch of changes from the watcher
// service to a cached folder. Each part of the input is one change: its
// first byte gives the action, the rest is the name. Whatever the names,
// the folder's entries stay single names, and nothing cached outside the
// folder (a sibling, the parent) changes or leaves the cache.

#include "mounting/diritemchange.h"
#include "fuzzsupport.h"
#include "mounting/smbdircache.h"
#include "mounting/smbdircache_p.h"

#include <QDir>
#include <QMetaObject>

using namespace Marlin;

namespace {

SmbDirCache* g_cache = nullptr;
QString g_folder;
QString g_sibling;
QString g_parent;

QSharedPointer<SmbDirCache::DirContents> contentsWith(const QStringList& names)
{
    QSharedPointer<SmbDirCache::DirContents> contents(new SmbDirCache::DirContents);
    for (const QString& name : names)
        contents->entries.insert(name, 8);
    contents->loaded = true;
    return contents;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    qRegisterMetaType<QList<Marlin::DirItemChange>>("QList<Marlin::DirItemChange>");
    g_parent = Fuzz::scratchFolder();
    g_folder = g_parent + QStringLiteral("/share");
    g_sibling = g_parent + QStringLiteral("/sibling");
    QDir().mkpath(g_folder + QStringLiteral("/sub"));
    QDir().mkpath(g_sibling);
    Fuzz::writeFile(g_folder + QStringLiteral("/file"), "x");
    Fuzz::writeFile(g_parent + QStringLiteral("/outside"), "x");
    g_cache = new SmbDirCache;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QList<DirItemChange> changes;
    for (const QByteArray& part : Fuzz::splitInput(data, size, 64)) {
        if (part.isEmpty())
            continue;
        DirItemChange change;
        change.action = int(uchar(part.at(0))) % 7;
        change.name = part.mid(1);
        changes.append(change);
    }

    // The folder, a cached sub-folder, and a cached sibling and parent.
    SmbDirCachePrivate* d = SmbDirCachePrivate::get(g_cache);
    const auto folder = contentsWith({QStringLiteral("file"), QStringLiteral("sub")});
    const auto sibling = contentsWith({QStringLiteral("kept")});
    const auto parent = contentsWith({QStringLiteral("share"), QStringLiteral("sibling")});
    {
        QWriteLocker locker(&d->dirsLock);
        d->dirs.clear();
        d->dirs.insert(g_folder, folder);
        d->dirs.insert(g_folder + QStringLiteral("/sub"), contentsWith({}));
        d->dirs.insert(g_sibling, sibling);
        d->dirs.insert(g_parent, parent);
    }

    QMetaObject::invokeMethod(g_cache, "processDirChanges", Qt::DirectConnection,
                              Q_ARG(QByteArray, QFile::encodeName(g_folder)),
                              Q_ARG(QList<Marlin::DirItemChange>, changes));

    {
        QReadLocker locker(&folder->lock);
        for (auto it = folder->entries.cbegin(); it != folder->entries.cend(); ++it) {
            const QString& name = it.key();
            MARLIN_FUZZ_CHECK(!name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
                                  && !name.contains(QLatin1Char('/')) && !name.contains(QChar()),
                              name);
        }
    }
    QReadLocker locker(&d->dirsLock);
    MARLIN_FUZZ_CHECK(d->dirs.value(g_sibling) == sibling, QString());
    MARLIN_FUZZ_CHECK(d->dirs.value(g_parent) == parent, QString());
    MARLIN_FUZZ_CHECK(d->dirs.value(g_folder) == folder, QString());
    MARLIN_FUZZ_CHECK(sibling->entries.keys() == QStringList{QStringLiteral("kept")}, QString());
    MARLIN_FUZZ_CHECK(parent->entries.size() == 2, QString());
    for (const QString& key : d->dirs.keys())
        MARLIN_FUZZ_CHECK(key == g_folder || key == g_sibling || key == g_parent
                              || key == g_folder + QStringLiteral("/sub"),
                          key);
    return 0;
}
