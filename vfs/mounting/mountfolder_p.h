#pragma once

// The folder a FUSE URL mount job mounts on: made before the mount and
// removed again when the job gives up on it (only while it is empty).

#include <QString>

namespace Marlin {
namespace MountFolder {

// Removes the folder if it is empty; an empty name is left alone.
void remove(const QString& folder);

// Makes `name` the job's mount folder: the previous one (`folder`) is
// removed when it differs, and the new one made when it is missing.
void prepare(QString& folder, const QString& name);

} // namespace MountFolder
} // namespace Marlin
