#pragma once

// A folder passed through the faultfs FUSE file system (faultfs.cpp), with
// faults set per file or folder; for tests in their own mount namespace.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace MarlinTest {

class FaultFsMount
{
public:
    // options are passed to FUSE, e.g. {"-o", "subtype=sshfs"}.
    FaultFsMount(const QString& source, const QString& mountPoint,
                 const QStringList& options = QStringList());
    // Releases held reads and unmounts.
    ~FaultFsMount();

    bool isMounted() const { return m_mounted; }
    QString mountPoint() const { return m_mountPoint; }

    // name without its "user.fault." prefix, e.g. "read-eio".
    static bool setFault(const QString& path, const char* name, const QByteArray& value);
    static QByteArray readFault(const QString& path, const char* name);

private:
    FaultFsMount(const FaultFsMount&) = delete;
    FaultFsMount& operator=(const FaultFsMount&) = delete;

    QString m_mountPoint;
    QProcess m_process;
    bool m_mounted = false;
};

} // namespace MarlinTest
