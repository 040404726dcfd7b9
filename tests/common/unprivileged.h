#pragma once

// Checks that depend on not being root (permission denials) run in a child
// process as the unprivileged user "nobody" when the test runs as root, as
// it does in CI: the test program re-runs one of its own test functions.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QProcess;

namespace MarlinTest {

// Who runs a re-run: the user and group of the number (65534 is "nobody";
// the bus refuses numbers without an account, 1 "daemon" serves as a
// further user), in the process's namespaces or in a user and mount
// namespace of its own, where it keeps its ids and may mount.
struct Unprivileged
{
    unsigned id = 65534;
    bool ownNamespaces = false;
};

// Whether this process must re-run the check as another user.
bool mustDropPrivileges();

// Whether this process is such a re-run.
bool isUnprivilegedRun();

// Runs the test function of this test program again as "nobody" (or as
// given), with the extra environment entries ("NAME=value"); the child's
// output is copied to this process's standard error. Returns the child's
// exit code (-1 when it did not run).
int runUnprivileged(const QString& testFunction, const QStringList& environment,
                    const Unprivileged& as = {});

// Starts such a re-run in process without waiting for it.
void startUnprivileged(QProcess* process, const QString& testFunction,
                       const QStringList& environment, const Unprivileged& as = {});

// As runUnprivileged, in a home and temporary folder of its own that the
// user may write, and without the test's session bus.
int runUnprivilegedAtHome(const QString& testFunction,
                          const QStringList& environment = QStringList());

// A folder that can be passed through but not read, by its owner too. It
// holds one sub-folder, and is made readable again when destroyed so that
// it can be removed.
class UnreadableFolder
{
public:
    explicit UnreadableFolder(const QString& path);
    ~UnreadableFolder();

    bool isValid() const { return m_valid; }
    QString path() const { return m_path; }

private:
    UnreadableFolder(const UnreadableFolder&) = delete;
    UnreadableFolder& operator=(const UnreadableFolder&) = delete;

    QString m_path;
    bool m_valid = false;
};

// For the current test function, which checks that folder as a user who
// cannot read it: the folder this process must check, or an empty text when
// an unprivileged re-run has checked it (a failed re-run fails the function).
QString unreadableFolderToCheck(const QString& folder);

// A command run as "nobody" through runuser, its arguments' bytes as they
// are and never through a shell: whether it ran and exited with 0.
bool runAsNobody(const QList<QByteArray>& command);

} // namespace MarlinTest
