// The SMB browser's share lists with the user's stored login: a real smbd
// on 127.0.0.1:445 in the test's own network and mount namespace, whose
// account alice exists only there, and a real gnome-keyring on the test's
// bus holding alice's login. smbclient and net run through recording
// wrappers first on PATH, which log each run's arguments and variables.

#include "fakevfsservice.h"
#include "sambaserver.h"
#include "secretsstore.h"
#include "places/setnetpasswordjob.h"
#include "smbbrowser.h"
#include "toollog.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// Each run appends two lines to the log: the bare program name with its arguments, then the
// variables. ${PASSWD-unset} has no colon, so "unset" stands only for a variable that does not
// exist; an empty one would show as "PASSWD=". HOME and PATH are logged only as present. The exec
// takes the full path of the real tool, as a lookup by name would find this script again, and
// passes output and exit status through unchanged.
const char wrapper[] = R"(#!/bin/sh
{ printf '%s' "${0##*/}"; for a in "$@"; do printf ' %s' "$a"; done; echo
  echo "env PASSWD=${PASSWD-unset} HOME=${HOME:+set} PATH=${PATH:+set}"; } >> "@DIR@/log"
exec "@REAL@" "$@"
)";

// The space and the apostrophe would come out changed in the log if the password ever went through
// word splitting or shell quoting.
const QByteArray password = "alice's password";
// Must match the second echo of the wrapper to the letter, with the password above filled in.
const QString passwordLine = QStringLiteral("env PASSWD=alice's password HOME=set PATH=set");
const QString noPasswordLine = QStringLiteral("env PASSWD=unset HOME=set PATH=set");

} // namespace

class TestSmbBrowserLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void storedLogin();
    void storedLoginNetBios();
    void noStoredLogin();
    void callsDuringLookupWait();

private:
    void useMode(bool netBios);
    QStringList log();
    void fillTree(SmbBrowser* browser);

    SambaServer m_server;
    SecretsStore m_store;
    // Holds the wrappers and the one log they share. It stays first on PATH from initTestCase()
    // on, so it has to outlive every test function.
    QTemporaryDir m_dir;
};

// Smbtree mode is the opposite of the argument: netBios true writes UseSmbtree=false. The QTRY
// checks run the event loop until the settings object shows the new values, since a scan started
// earlier could still follow the mode of the test before.
void TestSmbBrowserLogin::useMode(bool netBios)
{
    const QByteArray flag = netBios ? "false" : "true";
    QVERIFY(writeVfsSettings("[Network]\nUseWsDiscovery=false\nUseSmbtree=" + flag + "\nHasSmb1Support=false\n"));
    QTRY_COMPARE(VFS::settings()->useSmbtree(), !netBios);
    QTRY_COMPARE(VFS::settings()->useWsDiscovery(), false);
}

// Taking the log also empties it, so each comparison sees only the runs since the call before.
QStringList TestSmbBrowserLogin::log()
{
    return MarlinTest::takeToolLog(m_dir.path());
}

// Gives the browser one workgroup with one host, without a scan. The map keys equal the names set
// on the objects, and rescanHost() is later called with these same two strings.
void TestSmbBrowserLogin::fillTree(SmbBrowser* browser)
{
    auto workgroup = QSharedPointer<SmbWorkgroup>::create();
    workgroup->setName("TESTGRP");
    auto host = QSharedPointer<SmbHost>::create();
    host->setName("127.0.0.1");
    host->setIp("127.0.0.1");
    host->setWorkgroup(workgroup);
    workgroup->addHost("127.0.0.1", host);
    SmbWorkgroupMap map;
    map.insert("TESTGRP", workgroup);
    browser->mergeWorkgroups(map);
}

void TestSmbBrowserLogin::initTestCase()
{
    // Checked before anything else, because the steps below add an account and take port 445,
    // which outside private namespaces would be the machine's own.
    QVERIFY2(SambaServer::isInPrivateNamespaces(), "run it through tests/isolate --net-ns");
    QVERIFY(m_server.isValid());
    QVERIFY(m_dir.isValid());
    QVERIFY(writeVfsSettings("[Network]\n"));
    VFS::settings();

    for (const char* name : {"smbclient", "net"}) {
        // The real tool has to be found before PATH changes below. Afterwards the search would end
        // at the wrapper, which would then run itself without end.
        const QString real = QStandardPaths::findExecutable(name);
        QVERIFY2(!real.isEmpty(), name);
        QByteArray script(wrapper);
        script.replace("@DIR@", m_dir.path().toLocal8Bit()).replace("@REAL@", real.toLocal8Bit());
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(script), script.size());
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    qputenv("PATH", m_dir.path().toLocal8Bit() + ':' + qgetenv("PATH"));

    // Comes before addUser(), since Samba's password database accepts only users that the system
    // knows.
    QVERIFY(SambaServer::addNamespaceAccount("alice", 4242, m_dir.path()));
    // With "map to guest = Bad User" an unknown user name becomes a guest, while a known one with
    // a wrong password is refused. A listing as alice therefore depends on the right password.
    for (const char* line : {"workgroup = TESTGRP", "netbios name = TESTSRV", "interfaces = lo",
                             "bind interfaces only = yes", "smb ports = 445", "disable netbios = yes",
                             "passdb backend = tdbsam", "map to guest = Bad User"})
        m_server.addGlobal(line);
    m_server.addShare("pub", {"guest ok = yes"});
    m_server.addShare("docs", {"valid users = alice"});
    QVERIFY(m_server.addUser("alice", password));
    QVERIFY(m_server.bindClientConfig({}));
    QVERIFY2(m_server.start(SambaServer::Smbd), m_server.log(SambaServer::Smbd).constData());

    QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
    // Workgroup, host and user are the ones the tests hand to rescanHost(). The name bob in
    // noStoredLogin() has no such entry.
    auto* job = new SetNetPasswordJob("smb", "TESTGRP", "127.0.0.1", "", "alice", QString::fromUtf8(password));
    QVERIFY2(job->exec(), qPrintable(job->errorString()));
}

void TestSmbBrowserLogin::init()
{
    log();
}

void TestSmbBrowserLogin::storedLogin()
{
    useMode(false);
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    const QSharedPointer<SmbHost> host = browser.storedWorkgroups().value("TESTGRP")->hosts().value("127.0.0.1");
    QSignalSpy finished(&browser, &SmbBrowser::rescanHostFinished);

    browser.rescanHost("127.0.0.1", "TESTGRP", "alice");
    // The password only in that run's environment, never an argument.
    QCOMPARE(log(), QStringList({"smbclient -L 127.0.0.1 -W TESTGRP -U alice", passwordLine}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst(), QVariantList({"127.0.0.1", "TESTGRP", true}));
    // Both shares are listed, though only alice may open docs. The IPC$ share that smbd reports
    // beside them is left out.
    QCOMPARE(host->shares().keys(), QStringList({"docs", "pub"}));

    // The next scan runs with the service's environment again; without a
    // user and SMB1 it asks for Kerberos, which this server refuses: no
    // listing, the shares go.
    browser.rescanHost("127.0.0.1", "TESTGRP", "");
    QCOMPARE(log(), QStringList({"smbclient -L 127.0.0.1 -W TESTGRP -k", noPasswordLine}));
    QVERIFY(finished.isEmpty());
    QVERIFY(host->shares().isEmpty());
    // A refused listing still counts as loaded, with no shares. Only a host that was never asked,
    // as in noStoredLogin(), stays unloaded.
    QVERIFY(host->isSharesLoaded());
}

void TestSmbBrowserLogin::storedLoginNetBios()
{
    useMode(true);
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    const QSharedPointer<SmbHost> host = browser.storedWorkgroups().value("TESTGRP")->hosts().value("127.0.0.1");
    QSignalSpy finished(&browser, &SmbBrowser::rescanHostFinished);

    browser.rescanHost("127.0.0.1", "TESTGRP", "alice");
    QCOMPARE(log(), QStringList({"net rpc share --long -S 127.0.0.1 -w TESTGRP -U alice", passwordLine}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst(), QVariantList({"127.0.0.1", "TESTGRP", true}));
    QCOMPARE(host->shares().keys(), QStringList({"docs", "pub"}));

    // The same shares again keep their local paths.
    host->shares().value("docs")->setLocalPath("/run/smb/TESTGRP/127.0.0.1/docs");
    browser.rescanHost("127.0.0.1", "TESTGRP", "alice");
    QCOMPARE(finished.count(), 1);
    // The last argument tells whether the share list changed: true above, when two shares came to
    // an empty host, false here for the same two.
    QCOMPARE(finished.takeFirst(), QVariantList({"127.0.0.1", "TESTGRP", false}));
    QCOMPARE(host->shares().value("docs")->localPath(), QStringLiteral("/run/smb/TESTGRP/127.0.0.1/docs"));
    // Two lines are one run of the wrapper, so the second scan started net exactly once.
    QCOMPARE(log().size(), 2);
}

// Without a stored login for the given user the scan stops before any tool runs: no signal comes,
// and the host's shares stay unloaded.
void TestSmbBrowserLogin::noStoredLogin()
{
    useMode(false);
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    QSignalSpy finished(&browser, &SmbBrowser::rescanHostFinished);
    browser.rescanHost("127.0.0.1", "TESTGRP", "bob");
    QVERIFY(log().isEmpty());
    QVERIFY(finished.isEmpty());
    QVERIFY(!browser.storedWorkgroups().value("TESTGRP")->hosts().value("127.0.0.1")->isSharesLoaded());
}

void TestSmbBrowserLogin::callsDuringLookupWait()
{
    useMode(false);
    SmbBrowser browser(nullptr);
    fillTree(&browser);
    QStringList events;
    connect(&browser, &SmbBrowser::rescanHostFinished, this,
            [&](const QString& host, const QString&, bool) { events << "listed " + host; });
    // Served by the lookup's nested event loop, as a D-Bus call would be.
    QTimer::singleShot(0, this, [&] {
        events << "call";
        // Arrives while the outer rescanHost() waits for the login. It is put aside and returns at
        // once, so at this point no scan is under way and no tool has run.
        browser.rescanHost("127.0.0.1", "TESTGRP", "");
        QCOMPARE(browser.scanKind(), SmbBrowser::NoScan);
        QVERIFY(log().isEmpty());
    });
    browser.rescanHost("127.0.0.1", "TESTGRP", "alice");
    // The held call ran once the waiting rescan had listed with its login.
    QCOMPARE(events, QStringList({"call", "listed 127.0.0.1"}));
    // Two runs of two lines each: first alice's with her password, then the held one without. The
    // second gets no listing and so sends no signal, which is why events has a single "listed"
    // entry.
    QCOMPARE(log(), QStringList({"smbclient -L 127.0.0.1 -W TESTGRP -U alice", passwordLine,
                                 "smbclient -L 127.0.0.1 -W TESTGRP -k", noPasswordLine}));
}

QTEST_GUILESS_MAIN(TestSmbBrowserLogin)
#include "tst_smbbrowserlogin.moc"
