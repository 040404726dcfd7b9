/*
 * Creates and removes mount folders for the URL mount jobs; removal uses rmdir(), which fails on a
 * folder with contents and so never deletes files.
 */
#include "mounting/mountfolder_p.h"

#include <QDir>
#include <QFileInfo>

namespace Marlin {
namespace MountFolder {

void remove(const QString& folder)
{
    if (!folder.isEmpty())
        QDir(QDir::rootPath()).rmdir(folder);
}

void prepare(QString& folder, const QString& name)
{
    if (name == folder)
        return;
    remove(folder);
    folder = name;
    if (!QFileInfo::exists(name))
        QDir().mkpath(name);
}

} // namespace MountFolder
} // namespace Marlin
