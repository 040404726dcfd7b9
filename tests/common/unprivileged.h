#pragma once

// Checks that depend on not being root (permission denials) run in a child
// process as the unprivileged user "nobody" when the test runs as root, as
// it does in CI: the test program re-runs one of its own test functions.

#include <QStringList>

namespace MarlinTest {

// Whether this process must re-run the check as another user.
bool mustDropPrivileges();

// Whether this process is such a re-run.
bool isUnprivilegedRun();

// Runs the test function of this test program again as "nobody", with the
// extra environment entries ("NAME=value"); the child's output is copied to
// this process's standard error. Returns the child's exit code (-1 when it
// did not run).
int runUnprivileged(const QString& testFunction, const QStringList& environment);

} // namespace MarlinTest
