#pragma once

// File systems of a test's own, for tests that run in a private mount
// namespace (MOUNT_NS): a tmpfs of a given size, and loop images with ext4,
// xfs or btrfs. The mounts go with the namespace.

#include <QString>
#include <QtGlobal>

namespace MarlinTest {

// Mounts a tmpfs of size bytes at path, made when missing; false on failure.
bool mountTmpfs(const QString& path, qint64 size, const QString& extraOptions = QString());

// Makes a sparse image of size bytes at image, puts a file system of type
// ("ext4", "xfs", "btrfs") on it and mounts it at path through a loop
// device; false when any step fails (the reason goes to the test log).
bool mountImage(const QString& image, const QString& path, const QString& type, qint64 size);

// Mounts the file system at path read-only from now on.
bool remountReadOnly(const QString& path);

} // namespace MarlinTest
