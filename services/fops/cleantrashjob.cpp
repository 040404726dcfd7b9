#include "cleantrashjob.h"

#include "fopsservice.h"
#include "runtime/trash.h"
#include "trashjob.h"
#include "vfs.h"

#include <ctime>

namespace Marlin {

namespace {

qint64 now()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

EntryList trashContents()
{
    EntryList contents = VFS::ptr()->childs(VFS::ptr()->trashEntry(), VFS::EntryChildFilters());
    for (int i = 0; i < contents.size(); ++i) {
        if (contents.at(i).fileName() == QLatin1String(".directory")) {
            contents.removeAt(i);
            break;
        }
    }
    return contents;
}

} // namespace

CleanTrashJob::CleanTrashJob(FOpsService* service)
    : CleanTrashJob(now(), service)
{
}

// The time is taken before the listing.
CleanTrashJob::CleanTrashJob(qint64 listed, FOpsService* service)
    : RemoveJob(trashContents(), service)
    , m_listed(listed)
{
    // Also when it lists nothing: its records go.
    setTrashTouched();
}

QString CleanTrashJob::title() const
{
    return tr("Trash cleaning");
}

void CleanTrashJob::afterFinish()
{
    RemoveJob::afterFinish();
    // A trash job of the service's own writes its records a while before
    // their items arrive: while one runs, no record without its item is an
    // orphan for sure.
    const QObject* service = parent();
    if (service && !service->findChildren<TrashJob*>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
        return;
    Trash::ptr()->dropOrphans(m_listed);
}

} // namespace Marlin
