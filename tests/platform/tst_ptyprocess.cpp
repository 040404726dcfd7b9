// Programs in a pseudo-terminal: what they inherit, their dialogue and their end.

#include "ptyprocess.h"

#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using WrenSu::PtyProcess;

namespace {

// Joins blocking reads until one returns an empty chunk, so an empty chunk counts as the end of
// the output; the tests then call waitForChild() for the exit status.
QByteArray readToEnd(PtyProcess& pty)
{
    QByteArray all;
    for (QByteArray chunk = pty.readAll(true); !chunk.isEmpty(); chunk = pty.readAll(true))
        all += chunk;
    return all;
}

} // namespace

class TestPtyProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsWithHangupIgnoredAndNoInheritedFiles()
    {
        // Inheritable on purpose: the program must not get it.
        const int held = ::open("/dev/null", O_RDONLY);
        QVERIFY(held >= 0);
        PtyProcess pty;
        // grep and ls each open their own /proc/self. Both inherit ignored signals and open
        // descriptors from the shell, so they show what exec() handed down.
        QCOMPARE(pty.exec("sh", {"-c", "grep SigIgn /proc/self/status; ls /proc/self/fd | tr '\\n' ' '"}), 0);
        const QByteArray text = readToEnd(pty);
        ::close(held);
        QCOMPARE(pty.waitForChild(), 0);
        // SIGHUP is bit 0 of the mask.
        const QByteArray mask = text.mid(text.indexOf("SigIgn:") + 7).trimmed().left(16);
        QVERIFY2(mask.toULongLong(nullptr, 16) & 1, text.constData());
        // 0 to 2 are the terminal, 3 is the listing's own folder.
        QVERIFY2(text.contains("0 1 2 3 \r\n") || text.endsWith("0 1 2 3 "), text.constData());
    }

    void dialogueWithoutEcho()
    {
        PtyProcess pty;
        QCOMPARE(pty.exec("sh", {"-c", "printf 'secret: '; stty -echo; read -r a; stty echo; echo \"got [$a]\"; exit 3"}), 0);
        QVERIFY(pty.readAll(true).contains("secret: "));
        // The answer is written after this returns 0, since an answer sent while echo is still on
        // would come back in the output.
        QCOMPARE(pty.WaitSlave(), 0);
        const QByteArray answer("a b \"c\" @d\n");
        QCOMPARE(::write(pty.fd(), answer.constData(), size_t(answer.size())), ssize_t(answer.size()));
        const QByteArray rest = readToEnd(pty);
        QVERIFY2(rest.contains("got [a b \"c\" @d]"), rest.constData());
        // A terminal that echoed the answer would show it followed by "\r\n"; the program's own
        // line has "]" after "@d" and does not match.
        QVERIFY(!rest.contains("a b \"c\" @d\r\n"));
        QCOMPARE(pty.waitForChild(), 3);
    }

    void endsWhileABackgroundChildHoldsTheTerminal()
    {
        PtyProcess pty;
        QCOMPARE(pty.exec("sh", {"-c", "sleep 30 & echo started; exit 0"}), 0);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(readToEnd(pty).contains("started"));
        QCOMPARE(pty.waitForChild(), 0);
        // The background sleep keeps the terminal open for 30 seconds, so a reader waiting for the
        // last holder would exceed this limit.
        QVERIFY(clock.elapsed() < 10000);
    }

    void silenceAndFailures()
    {
        PtyProcess pty;
        QCOMPARE(pty.exec("sleep", {"30"}), 0);
        bool timedOut = false;
        QVERIFY(pty.readAll(true, 200, &timedOut).isEmpty());
        // An empty result alone could also mean the end of output; the flag tells silence from the
        // end.
        QVERIFY(timedOut);
        pty.kill(SIGKILL);
        QCOMPARE(pty.waitForChild(), -1);

        // The same object is used again after its first child was waited for.
        QCOMPARE(pty.exec("no-such-program-here", {}), -1);
        QVERIFY(pty.readAll(true).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPtyProcess)
#include "tst_ptyprocess.moc"
