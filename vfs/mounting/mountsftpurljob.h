#pragma once

#include "mounting/job.h"
#include "marlinvfs_export.h"

#include <QSharedPointer>

namespace Marlin {

class Authenticator;
class MountSFtpURLJobPrivate;

// Mounts an sftp URL with sshfs below the mount root's "sftp" folder: the
// remote home folder for a path that begins with "/~", else the server's
// root, one folder per server, account and port. sshfs runs in a
// pseudo-terminal, where the job types the password and answers the
// host-key question through the authenticator. The whole dialogue runs
// inside start(). A mount that the VFS service's FUSE registry already holds
// is reused without a new sshfs; a new mount is registered there.
class MARLINVFS_EXPORT MountSFtpURLJob : public Job
{
    Q_OBJECT
public:
    MountSFtpURLJob(QSharedPointer<Authenticator> authenticator, const QString& url,
                    QObject* parent = nullptr);
    ~MountSFtpURLJob() override;

    void start() override;

    // With the user name as finally used.
    QString url() const;
    // The URL's local folder; empty unless the job succeeded.
    QString localPath() const;

    // What the job makes of the text read from the terminal since its last
    // answer, tested in this order; public for the tests.
    enum class TerminalPrompt { None, Password, ConnectionReset, HostKey };
    static TerminalPrompt terminalPrompt(const QByteArray& text);
    // The host-key question as shown: ssh's older wording translated with
    // its host and fingerprint, any other wording as it stands.
    static QString hostKeyQuestion(const QString& terminalText);

    // How long a terminal read may get no text while no question is open
    // before the attempt is given up; 30000 ms unless a test shortens it.
    static void setSilenceTimeout(int msecs);

private:
    bool finishIfMounted();
    void prepareMountFolder();
    void startMount();
    void runDialogue();
    void processEnded(int exitCode);
    void removeMountFolder();
    bool askPassword(QString* password, bool* userChanged, bool* canceled);

    Q_DISABLE_COPY(MountSFtpURLJob)
    MountSFtpURLJobPrivate* const d;
};

} // namespace Marlin
