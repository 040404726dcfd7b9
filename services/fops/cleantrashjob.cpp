#include "cleantrashjob.h"

#include "vfs.h"

namespace Marlin {

namespace {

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
    : RemoveJob(trashContents(), service)
{
}

QString CleanTrashJob::title() const
{
    return tr("Trash cleaning");
}

} // namespace Marlin
