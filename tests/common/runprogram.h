#pragma once

// Running helper programs (mount, fusermount, mountpoint ...) from tests.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace MarlinTest {

// Runs the program with the arguments, its output going to the test's own,
// and returns whether it ended normally with exit code 0 within 30 s.
bool run(const QString& program, const QStringList& arguments);

// The same with the program's standard output kept in output (its errors
// still going to the test's own).
bool run(const QString& program, const QStringList& arguments, QByteArray* output);

// Whether the folder is a mount point, as "mountpoint -q" tells.
bool isMountPoint(const QString& folder);

} // namespace MarlinTest
