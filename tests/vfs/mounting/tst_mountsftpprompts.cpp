// What the SFTP mount job makes of the texts that ssh writes to its terminal.

#include "mounting/mountsftpurljob.h"

#include <QtTest>

using namespace Marlin;

Q_DECLARE_METATYPE(Marlin::MountSFtpURLJob::TerminalPrompt)

class TestMountSFtpPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void prompts_data()
    {
        using P = MountSFtpURLJob::TerminalPrompt;
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<P>("prompt");
        QTest::newRow("password") << QByteArray("sftpuser@127.0.0.1's password: ") << P::Password;
        QTest::newRow("no blank") << QByteArray("password:") << P::None;
        QTest::newRow("reset") << QByteArray("read: Connection reset by peer\r\n") << P::ConnectionReset;
        QTest::newRow("host key") << QByteArray("Are you sure you want to continue connecting (yes/no/[fingerprint])? ")
                                  << P::HostKey;
        QTest::newRow("password first") << QByteArray("yes/no x's password:") << P::Password;
        QTest::newRow("banner") << QByteArray("Warning: Permanently added '127.0.0.1' (ED25519)\r\n") << P::None;
    }

    void prompts()
    {
        QFETCH(QByteArray, text);
        QFETCH(MountSFtpURLJob::TerminalPrompt, prompt);
        QCOMPARE(MountSFtpURLJob::terminalPrompt(text), prompt);
    }

    void hostKeyQuestions()
    {
        const QString old = QStringLiteral(
            "The authenticity of host 'srv (10.0.0.1)' can't be established.\r\n"
            "RSA key fingerprint is 3f:aa:01.\r\n"
            "Are you sure you want to continue connecting (yes/no)? ");
        QCOMPARE(MountSFtpURLJob::hostKeyQuestion(old),
                 QStringLiteral("The authenticity of host 'srv (10.0.0.1)' can't be established.\n"
                                "RSA key fingerprint is 3f:aa:01.\n"
                                "Are you sure you want to continue connecting?"));
        const QString current = QStringLiteral(
            "The authenticity of host '127.0.0.1 (127.0.0.1)' can't be established.\r\n"
            "ED25519 key fingerprint is SHA256:abc.\r\n"
            "This key is not known by any other names.\r\n"
            "Are you sure you want to continue connecting (yes/no/[fingerprint])? ");
        QCOMPARE(MountSFtpURLJob::hostKeyQuestion(current), current);
    }
};

QTEST_GUILESS_MAIN(TestMountSFtpPrompts)
#include "tst_mountsftpprompts.moc"
