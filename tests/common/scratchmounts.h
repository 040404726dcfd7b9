#pragma once

// File systems of a test's own, for tests that run in a private mount
// namespace (MOUNT_NS): a tmpfs of a given size, and loop images with ext4,
// xfs, btrfs, FAT or exFAT. The mounts go with the namespace.

#include <QString>
#include <QtGlobal>

namespace MarlinTest {

// Mounts a tmpfs of size bytes at path, made when missing; false on failure.
bool mountTmpfs(const QString& path, qint64 size, const QString& extraOptions = QString());

// Makes a sparse image of size bytes at image, puts a file system of type
// ("ext4", "xfs", "btrfs", "vfat", "exfat") on it and mounts it at path
// through a loop device, with the mount options given ("uid=1000,gid=1000");
// false when any step fails (the reason goes to the test log). FAT and exFAT
// go through the kernel's driver where it has one, else through the FUSE
// drivers of the disks people carry (fusefat, exfat-fuse), which compare
// names without case and number items anew once the kernel forgets them,
// as the kernel's drivers do.
bool mountImage(const QString& image, const QString& path, const QString& type, qint64 size,
                const QString& options = QString());

// Which driver serves a FAT or exFAT image: "kernel" or "fuse".
QString fatDriver(const QString& type);

// Makes the kernel forget the folders and files no one holds, of every
// file system (root only): FAT and exFAT then number them anew. False when
// it cannot.
bool dropCaches();

// Mounts the file system at path read-only from now on.
bool remountReadOnly(const QString& path);

} // namespace MarlinTest
