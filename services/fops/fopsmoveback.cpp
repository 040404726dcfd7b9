// The undo's move or rename of one item back, checked where it is done.

#include "fopsservice.h"
#include "fopsservice_p.h"

#include "moveback.h"
#include "movebackjournal.h"
#include "runtime/userdirsfile.h"
#include "vfs.h"

#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace Marlin {

namespace {

Entry entryAt(const QByteArray& path)
{
    return VFS::ptr()->entry(QFile::decodeName(path));
}

// Reports the result; a moved folder the user-dirs list named goes on by
// its name there.
void report(FOpsService* service, const QString& stamp, const MoveBack& back, MoveBack::Result result)
{
    if (result == MoveBack::Done) {
        if (back.isFolder())
            UserDirsFile::folderRenamed(back.sourcePath(), back.targetPath());
        service->releaseOperation(stamp, 0, EntryList(QVector<Entry>{entryAt(back.sourcePath()),
                                                                     entryAt(back.targetPath())}));
        return;
    }
    service->releaseOperation(stamp, result);
    if (result != MoveBack::Failed)
        return;
    const QString from = QFile::decodeName(back.sourcePath());
    const QString to = QFile::decodeName(back.targetPath());
    showFailureBox(FOpsService::tr("Undo"),
                   QStringLiteral("%1 \"%2\"\n%3 \"%4\".").arg(FOpsService::tr("Can't move"), from, FOpsService::tr("to"), to),
                   back.failure());
}

} // namespace

void FOpsService::moveBack(const QString& stamp, const MoveBackItem& item)
{
    const auto back = std::make_shared<MoveBack>(item);
    const MoveBack::Result result = back->rename();
    if (result != MoveBack::AcrossFileSystems) {
        report(this, stamp, *back, result);
        return;
    }
    // A copy takes as long as the item is large: on a thread of its own,
    // and the service stays meanwhile.
    lockUnloader();
    auto* watcher = new QFutureWatcher<int>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, stamp, back, watcher] {
        watcher->deleteLater();
        report(this, stamp, *back, MoveBack::Result(watcher->result()));
        unlockUnloader();
    });
    watcher->setFuture(QtConcurrent::run([back] { return int(back->copyAcross()); }));
}

void FOpsService::recoverMoveBacks()
{
    if (MoveBackJournal::names().isEmpty())
        return;
    lockUnloader();
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        unlockUnloader();
    });
    watcher->setFuture(QtConcurrent::run([] { MoveBack::recover(); }));
}

} // namespace Marlin
