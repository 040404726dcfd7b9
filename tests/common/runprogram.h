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

// The program with input written to its standard input. What it prints,
// output and errors together, is kept in output when given, else shown on
// the test's error output when it fails. One still running after 60 s is
// killed.
bool runWithInput(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                  QByteArray* output = nullptr);

// Whether the folder is a mount point, as "mountpoint -q" tells.
bool isMountPoint(const QString& folder);

} // namespace MarlinTest
