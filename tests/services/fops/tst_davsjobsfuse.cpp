// The WebDAV jobs end to end: Apache over TLS mounted through the real
// kio-fuse that the activated VFS service starts, in the test's own mount
// namespace and on its private bus, where KIO's helper daemons can be
// activated. The jobs work on the mount as the service gives them.

#include "davsfusemount.h"

#include "davsdeletejob.h"
#include "davsjobrun.h"
#include "davsmkdirjob.h"
#include "davsuploadjob.h"
#include "clients/fusemountsmanagerproxy.h"
#include "mounting/mountfuseentryjob.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QProcess>
#include <QtTest>

#include <csignal>

using namespace Marlin;
using namespace MarlinTest;

namespace {

QSharedPointer<ScriptedAuthenticator> loggedIn()
{
    return DavsFuseMount::loggedIn();
}

} // namespace

class TestDavsJobsFuse : public QObject
{
    Q_OBJECT

    DavsFuseMount m_fixture;
    // The server's folder of the test, and the same on the mount.
    QString m_serverWork;
    QString m_mountWork;
    QUrl m_url;

    // The folders of the VFS service's change broadcasts.
    QStringList m_notified;

private Q_SLOTS:
    void serviceNotified(const Marlin::EntryList& entries)
    {
        for (const Entry& entry : entries)
            m_notified.append(entry.localPath());
    }

    void initTestCase()
    {
        const QString missing = DavsFuseMount::missing();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        m_fixture.setUp();
        if (QTest::currentTestFailed())
            return;
        m_serverWork = m_fixture.serverWork;
        m_mountWork = m_fixture.mountWork;
        m_url = VFS::ptr()->urlForKioFuseLocalPath(m_mountWork);
        QVERIFY2(VFS::isDavsUrlScheme(m_url.scheme()), qPrintable(m_url.toString()));
        QVERIFY(QDBusConnection::sessionBus().connect(
            QString(), QStringLiteral("/"), QStringLiteral("kavolinux.FileManager.FileSystem"),
            QStringLiteral("notifyWatchersSignal"), QStringLiteral("a(ssi)"), this,
            SLOT(serviceNotified(Marlin::EntryList))));
    }

    void cleanupTestCase()
    {
        m_fixture.tearDown();
    }

    void makeFolderOnMount()
    {
        DavsMkDirJob job(loggedIn(), nullptr);
        job.setDestination(VFS::ptr()->entry(m_mountWork), m_url);
        job.setNewFolder(VFS::ptr()->entry(m_mountWork + QStringLiteral("/made here")));
        const RunResult result = runToEnd(&job, {});
        QVERIFY2(result.fatals.isEmpty(), qPrintable(result.fatals.join(QLatin1Char('|'))));
        QVERIFY(QFileInfo(m_serverWork + QStringLiteral("/made here")).isDir());
        QVERIFY(QFileInfo(m_mountWork + QStringLiteral("/made here")).isDir());
    }

    void deleteOnMount()
    {
        DavsDeleteJob job(loggedIn(), nullptr);
        job.setDestination(VFS::ptr()->entry(m_mountWork), m_url);
        EntryList entries;
        entries << VFS::ptr()->entry(m_mountWork + QStringLiteral("/a.txt"))
                << VFS::ptr()->entry(m_mountWork + QStringLiteral("/b c.txt"));
        job.setEntries(entries);
        const RunResult result = runToEnd(&job, {});
        QVERIFY2(result.errors.isEmpty(), qPrintable(result.errors.join(QLatin1Char('|'))));
        QVERIFY(!QFileInfo::exists(m_serverWork + QStringLiteral("/a.txt")));
        QVERIFY(!QFileInfo::exists(m_serverWork + QStringLiteral("/b c.txt")));
        QVERIFY(QFileInfo::exists(m_serverWork + QStringLiteral("/kept.txt")));
        // kio-fuse lists the folder anew once its cache has aged.
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(m_mountWork).entryList(QDir::Files).contains(QStringLiteral("a.txt")), 120000);
        const QStringList listed = QDir(m_mountWork).entryList(QDir::Files);
        QVERIFY(!listed.contains(QStringLiteral("b c.txt")));
        QVERIFY(listed.contains(QStringLiteral("kept.txt")));
    }

    void uploadOnMount()
    {
        // A local folder sent, and a file of the same mount copied on the server.
        const QString local = qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/upload/up");
        QVERIFY(QDir().mkpath(local));
        QVERIFY(makeFile(QFile::encodeName(local) + "/one", "1"));
        QVERIFY(makeFile(QFile::encodeName(local) + "/two words", "22"));
        const QString destination = m_mountWork + QStringLiteral("/made here");
        QVERIFY(QFileInfo(destination).isDir());
        const int logged = m_fixture.server->accessLog().size();
        m_notified.clear();
        DavsUploadJob job(loggedIn(), nullptr);
        job.setDestination(VFS::ptr()->entry(destination), VFS::ptr()->urlForKioFuseLocalPath(destination));
        EntryList sources;
        sources << VFS::ptr()->entry(local) << VFS::ptr()->entry(m_mountWork + QStringLiteral("/kept.txt"));
        job.setSources(sources);
        const RunResult result = runToEnd(&job, {});
        QVERIFY2(result.errors.isEmpty() && result.questions.isEmpty(),
                 qPrintable((result.errors + result.questions).join(QLatin1Char('|'))));
        const QString onServer = m_serverWork + QStringLiteral("/made here");
        QCOMPARE(QDir(onServer + QStringLiteral("/up")).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("one"), QStringLiteral("two words")}));
        QVERIFY(QFileInfo(onServer + QStringLiteral("/kept.txt")).isFile());
        bool copied = false;
        for (const QByteArray& line : m_fixture.server->accessLog().mid(logged))
            copied = copied || line.startsWith("COPY /dav/work/kept.txt ");
        QVERIFY(copied);
        // Every process re-reads the folder, and the mount shows what was sent.
        QTRY_VERIFY(m_notified.contains(destination));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(destination + QStringLiteral("/up/two words")), 120000);
        QVERIFY(QFileInfo(destination + QStringLiteral("/kept.txt")).isFile());
    }
};

QTEST_GUILESS_MAIN(TestDavsJobsFuse)
#include "tst_davsjobsfuse.moc"
