#pragma once

// Running helper programs (mount, fusermount, mountpoint ...) from tests.

#include <QString>
#include <QStringList>

namespace MarlinTest {

// Runs the program with the arguments, its output going to the test's own,
// and returns whether it ended normally with exit code 0 within 30 s.
bool run(const QString& program, const QStringList& arguments);

// Whether the folder is a mount point, as "mountpoint -q" tells.
bool isMountPoint(const QString& folder);

} // namespace MarlinTest
