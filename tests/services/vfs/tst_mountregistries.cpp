// The VFS service's registries of FUSE mounts and of mounted network URLs,
// in the real program on the test's private bus and in the test's own mount
// namespace, with real FUSE mounts (archivemount posing as sshfs and
// curlftpfs) made before the service starts.

#include "vfsservicetest.h"

#include "entry.h"
#include "stringmaps.h"
#include "runprogram.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDir>
#include <QProcess>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

const QString fuseInterface = QStringLiteral("kavolinux.FileManager.FuseMountsManager");
const QString fusePath = QStringLiteral("/FuseMountsManager");
const QString networkInterface = QStringLiteral("kavolinux.FileManager.NetworkMountsManager");
const QString networkPath = QStringLiteral("/NetworkMountsManager");
// Milliseconds without a client before the service ends, as written into its settings. It is short
// because both runs of the case wait for it, so a client must hold the service in between.
const int lifeTime = 1500;

// The map arrives as a variant with a still packed D-Bus argument, which qdbus_cast unpacks into
// the map type.
StringMap fuseMounts()
{
    const QDBusMessage reply = callVfsService(fusePath, fuseInterface, QStringLiteral("mounts"));
    return qdbus_cast<StringMap>(variantOf(reply).value<QDBusArgument>());
}

QDBusMessage addFuseMount(const QString& url, const QString& folder)
{
    return callVfsService(fusePath, fuseInterface, QStringLiteral("addMount"), {url, folder});
}

StringEntryMap networkMounts()
{
    const QDBusMessage reply = callVfsService(networkPath, networkInterface, QStringLiteral("mounts"));
    return qdbus_cast<StringEntryMap>(variantOf(reply).value<QDBusArgument>());
}

// Packs the entry by hand as a structure of two strings and an int, signature (ssi). Order and
// types have to agree with what the service unpacks, because D-Bus matches a call by its
// signature.
QDBusMessage addNetworkMount(const QString& url, const QString& path, const QString& localPath)
{
    QDBusArgument entry;
    entry.beginStructure();
    entry << path << localPath << 30000;
    entry.endStructure();
    return callVfsService(networkPath, networkInterface, QStringLiteral("addMount"),
                          {url, QVariant::fromValue(entry)});
}

} // namespace

class TestMountRegistries : public QObject
{
    Q_OBJECT

    QString m_root;
    QString m_mountRoot;
    QString m_tar;
    QProcess m_service;

    // A relative path is placed below the service's mount root, an absolute one is taken as it is.
    // An existing folder is fine; a null string means that it could not be made, which mount()
    // turns into false.
    QString folder(const QString& path)
    {
        const QString dir = QDir::isAbsolutePath(path) ? path : m_mountRoot + QLatin1Char('/') + path;
        return QDir().mkpath(dir) ? dir : QString();
    }

    // Mounts the same small archive each time; only the options differ. They set the source
    // (fsname) and type (subtype) that the mount table shows, and so decide which program the
    // mount seems to come from.
    bool mount(const QString& options, const QString& path)
    {
        const QString dir = folder(path);
        return !dir.isEmpty()
            && run(QStringLiteral("archivemount"), {QStringLiteral("-o"), options, m_tar, dir});
    }

    bool startService()
    {
        m_service.setProcessChannelMode(QProcess::ForwardedChannels);
        m_service.start(vfsServiceProgram(), QStringList());
        return m_service.waitForStarted() && waitForVfsService(true);
    }

    // Opens a bus connection of its own under the given name and has it capture the service. The
    // connection outlives this function, as Qt keeps it by name until endService() disconnects it,
    // so the service's last client can leave at a chosen moment.
    bool captureService(const QString& name)
    {
        QDBusConnection holder = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        return callVfsService(QStringLiteral("/"), QStringLiteral("kavolinux.FileManager.Service"),
                              QStringLiteral("capture"), {}, holder)
                   .type()
            == QDBusMessage::ReplyMessage;
    }

    // The service's normal end: its last client leaves and the idle time runs out.
    bool endService(const QString& holder)
    {
        QDBusConnection::disconnectFromBus(holder);
        // The wait is far longer than the idle time of 1.5 s, as the unmounting at the end comes
        // on top. A crash or a non-zero exit code counts as failure.
        return m_service.waitForFinished(30000) && m_service.exitStatus() == QProcess::NormalExit
            && m_service.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping here leaves out the whole test, since every mount in it needs the device.
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            QSKIP("this machine has no FUSE device");
        writeFileManagerSettings(lifeTime);
        // The mount table holds resolved paths, so a root reached through a symbolic link would
        // not compare equal to what the service reports.
        m_root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
        m_mountRoot = QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).canonicalFilePath()
            + QStringLiteral("/marlin-vfs");
        const QString content = m_root + QStringLiteral("/content");
        QVERIFY(QDir().mkpath(content + QStringLiteral("/pub")));
        m_tar = m_root + QStringLiteral("/t.tar");
        // With -C the archive holds "pub" at its top, so each mount shows a pub folder directly
        // below its mount point.
        QVERIFY(run(QStringLiteral("tar"),
                    {QStringLiteral("-C"), content, QStringLiteral("-cf"), m_tar, QStringLiteral("pub")}));
    }

    // One long case, because each step builds on the state left by the one before: mounts first,
    // then the service that finds them, registrations by call, unmounts from outside, the normal
    // end and a second run.
    void registriesOfOneRun()
    {
        // The sshfs mounts are marked by their subtype, the curlftpfs ones by a source that starts
        // with "curlftpfs#".
        const QString sshfs = QStringLiteral("readonly,subtype=sshfs,fsname=bob@host:");
        const QString ftp = QStringLiteral("readonly,fsname=curlftpfs#ftp://host/");
        QVERIFY(mount(sshfs, QStringLiteral("sftp/bob@host")));
        QVERIFY(mount(sshfs, QStringLiteral("sftp/bob@host:2222~")));
        QVERIFY(mount(ftp, QStringLiteral("ftp/bob@host")));
        QVERIFY(mount(ftp, QStringLiteral("ftp/host:2121")));
        // Not the jobs' folders, or not their daemons.
        QVERIFY(mount(ftp, QStringLiteral("ftp/sub/alice@host")));
        // This one has the right daemon but lies outside the mount root, and the one before it
        // sits one level too deep.
        QVERIFY(mount(sshfs, m_root + QStringLiteral("/elsewhere/bob@host")));
        // Here and in the next line the folder fits but the daemon does not: one has a foreign
        // source, the other a foreign subtype.
        QVERIFY(mount(QStringLiteral("readonly,fsname=other"), QStringLiteral("sftp/carol@host")));
        QVERIFY(mount(QStringLiteral("readonly,subtype=other,fsname=x"), QStringLiteral("ftp/dave@host")));

        // Started only now, so the service has to find the mounts in the system's table; nobody
        // registers them by call.
        QVERIFY(startService());
        // Without a client the service could reach its idle end in the middle of the case.
        QVERIFY(captureService(QStringLiteral("holder")));

        const StringMap expected{
            {QStringLiteral("ftp://bob@host/"), m_mountRoot + QStringLiteral("/ftp/bob@host")},
            {QStringLiteral("ftp://host:2121/"), m_mountRoot + QStringLiteral("/ftp/host:2121")},
            {QStringLiteral("sftp://bob@host/"), m_mountRoot + QStringLiteral("/sftp/bob@host")},
            {QStringLiteral("sftp://bob@host:2222/~/"),
             m_mountRoot + QStringLiteral("/sftp/bob@host:2222~")}};
        // Comparing the whole map also proves that the four unfitting mounts are absent.
        QCOMPARE(fuseMounts(), expected);

        // A second registration of a key is refused and changes nothing.
        const QString plain = folder(QStringLiteral("kio-fuse/dav/x"));
        // Nothing is mounted on this folder, so a registration by call does not require a mount
        // point.
        QCOMPARE(addFuseMount(QStringLiteral("davs://x/"), plain).type(), QDBusMessage::ReplyMessage);
        const QDBusMessage refused = addFuseMount(QStringLiteral("ftp://bob@host/"), plain);
        QCOMPARE(refused.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(refused.errorName(),
                 QStringLiteral("kavolinux.FileManager.FuseMountsManager.MountExists"));
        QCOMPARE(refused.errorMessage(), QStringLiteral("Mount already exists"));
        QCOMPARE(fuseMounts().value(QStringLiteral("ftp://bob@host/")),
                 m_mountRoot + QStringLiteral("/ftp/bob@host"));
        // Empty texts are kept as they come; two keys may share a folder.
        QCOMPARE(addFuseMount(QString(), QString()).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(addFuseMount(QStringLiteral("davs://y/"), plain).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(fuseMounts().size(), expected.size() + 3);

        // Network mounts: one element per exact key, announced every time.
        QVERIFY(QDBusConnection::sessionBus().connect(vfsServiceName(), networkPath, networkInterface,
                                                      QStringLiteral("mountAdded"), this,
                                                      SLOT(networkMountAdded(QString, QDBusMessage))));
        const QString ftpFolder = m_mountRoot + QStringLiteral("/ftp/bob@host");
        QCOMPARE(addNetworkMount(QStringLiteral("ftp://bob@host/"), QStringLiteral("ftp://bob@host/pub"),
                                 ftpFolder + QStringLiteral("//pub"))
                     .type(),
                 QDBusMessage::ReplyMessage);
        // The same key again, this time accepted, unlike in the FUSE registry: the new entry
        // replaces the old one.
        QCOMPARE(addNetworkMount(QStringLiteral("ftp://bob@host/"), QStringLiteral("ftp://bob@host/"),
                                 ftpFolder + QStringLiteral("/"))
                     .type(),
                 QDBusMessage::ReplyMessage);
        // Signals are delivered by the event loop, which this wait keeps running. Two
        // announcements for one key show that a replacement is announced too.
        QTRY_COMPARE(m_announced.size(), 2);
        QCOMPARE(m_announced, (QStringList{QStringLiteral("ftp://bob@host/"), QStringLiteral("ftp://bob@host/")}));
        addNetworkMount(QStringLiteral("ftp://BOB@host/"), QStringLiteral("ftp://BOB@host/"), QString());
        addNetworkMount(QStringLiteral("ftp://bob@host"), QStringLiteral("ftp://bob@host"), plain);
        addNetworkMount(QStringLiteral("sftp://bob@host/"), QStringLiteral("sftp://bob@host/"),
                        m_mountRoot + QStringLiteral("/sftp/bob@host/pub"));
        StringEntryMap network = networkMounts();
        // Four keys from five calls, in plain character order: 'B' sorts before 'b', and the key
        // without the slash before the longer one.
        QCOMPARE(network.keys(), (QStringList{QStringLiteral("ftp://BOB@host/"), QStringLiteral("ftp://bob@host"),
                                              QStringLiteral("ftp://bob@host/"), QStringLiteral("sftp://bob@host/")}));
        // The second entry's path, not the "//pub" of the first.
        QCOMPARE(network.value(QStringLiteral("ftp://bob@host/")).localPath(), ftpFolder + QStringLiteral("/"));

        // Mounts that go behind the service's back leave both registries.
        QVERIFY(run(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_mountRoot + QStringLiteral("/ftp/host:2121")}));
        QVERIFY(run(QStringLiteral("fusermount"), {QStringLiteral("-u"), ftpFolder}));
        QTRY_VERIFY(!fuseMounts().contains(QStringLiteral("ftp://host:2121/")));
        QTRY_VERIFY(!fuseMounts().contains(QStringLiteral("ftp://bob@host/")));
        // Only the entry whose local path lay on the unmounted folder goes. The one with an empty
        // path, the one on the plain folder and the one below the sftp mount stay.
        QTRY_COMPARE(networkMounts().keys(), (QStringList{QStringLiteral("ftp://BOB@host/"), QStringLiteral("ftp://bob@host"),
                                                          QStringLiteral("sftp://bob@host/")}));
        QVERIFY(fuseMounts().contains(QStringLiteral("sftp://bob@host/")));

        // At its normal end the service unmounts what it holds and removes
        // the folders; a folder that is no mount point stays.
        QVERIFY(endService(QStringLiteral("holder")));
        // Only the sftp folders are left to check, as the two ftp mounts were already taken off
        // above.
        for (const QString& name : {QStringLiteral("sftp/bob@host"), QStringLiteral("sftp/bob@host:2222~")})
            QVERIFY2(!QFileInfo::exists(m_mountRoot + QLatin1Char('/') + name), qPrintable(name));
        QVERIFY(QFileInfo::exists(plain));
        // These mounts were never in the registry, so the clean-up must leave them mounted.
        QVERIFY(isMountPoint(m_mountRoot + QStringLiteral("/ftp/sub/alice@host")));
        QVERIFY(isMountPoint(m_root + QStringLiteral("/elsewhere/bob@host")));
        QVERIFY(isMountPoint(m_mountRoot + QStringLiteral("/sftp/carol@host")));

        // A new run starts with no network mounts, and finds none of the
        // FUSE mounts that are gone.
        QVERIFY(startService());
        QVERIFY(captureService(QStringLiteral("holder2")));
        QVERIFY(networkMounts().isEmpty());
        // The unfitting mounts still exist and must be passed over again. The plain folder exists
        // too, but its davs registrations lived only in the ended process.
        QVERIFY(fuseMounts().isEmpty());
        QVERIFY(endService(QStringLiteral("holder2")));
    }

public Q_SLOTS:
    // Public because Qt Test runs private slots as cases. It must remain a slot, since the D-Bus
    // connection finds it by its signature.
    void networkMountAdded(const QString& url, const QDBusMessage&) { m_announced.append(url); }

private:
    QStringList m_announced;
};

QTEST_GUILESS_MAIN(TestMountRegistries)
#include "tst_mountregistries.moc"
