// The archive mounts proxy: path resolution, reference counts and the
// mount, unmount and commit calls they make, against a fake VFS service;
// and the VFS object's local paths through the archives it reports.

#include "clients/archivemountsmanagerproxy.h"
#include "entryfactory_p.h"
#include "fakevfsservice.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

const QString manager = QStringLiteral("ArchiveMountsManager");
// The proxy has to tell this error name from other mount failures, because it is what makes an
// archive count as encrypted in its cache.
const QString encryptedError =
    QStringLiteral("kavolinux.FileManager.ArchiveMountsManager.ArchiveEncrypted");

QVariant v(const ArchiveMounts& mounts)
{
    return QVariant::fromValue(mounts);
}

} // namespace

// One fake service lives for the whole run, while each test gets a new proxy, so reference counts
// and cached mounts do not leak from one test to the next. A test scripts the fake's replies, acts
// on the proxy, then checks both the results and how many calls reached the service. The call
// counts matter as much as the results, since they show what the proxy answers from its own
// registry.
class ArchiveMountsProxyTest : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<FakeVfsService> m_service;
    // Declared after the service, so it is destroyed first and does not outlive the fake it talks
    // to.
    std::unique_ptr<ArchiveMountsManagerProxy> m_proxy;

    // Counts the calls that reached the fake service, so a result the proxy gave from its cache
    // does not show up here.
    int calls(const char* method) const
    {
        return m_service->callCount(manager, QLatin1String(method));
    }

    // Sets what the service will answer when it is asked and does not notify the proxy. Because
    // the proxy reads the list once and keeps it, call this before the first use of the proxy in a
    // test.
    void setMounts(const ArchiveMounts& mounts)
    {
        m_service->setReply(manager, QStringLiteral("mounts"), {v(mounts)});
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_service = std::make_unique<FakeVfsService>();
        QVERIFY(m_service->start());
    }

    void cleanupTestCase() { m_service.reset(); }

    void init()
    {
        // Clears the fake before the new proxy exists, so the proxy cannot meet replies or call
        // counts of the previous test.
        m_service->reset();
        m_proxy = std::make_unique<ArchiveMountsManagerProxy>(m_service->interface(manager));
    }

    void cleanup() { m_proxy.reset(); }

    void resolveLocalPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("archive itself") << "/d/a.zip" << "/m/1";
        QTest::newRow("trailing slash") << "/d/a.zip/" << "/m/1";
        QTest::newRow("inside") << "/d/a.zip/dir/f.txt" << "/m/1/dir/f.txt";
        // A prefix must end at a path separator: "/d/a.zipper/f" starts with the text "/d/a.zip",
        // but the next character is "p" and not "/".
        QTest::newRow("only the same text") << "/d/a.zipper/f" << "/d/a.zipper/f";
        // The mount path "/m/2/" already ends in a slash, and joining it with the rest must not
        // give "/m/2//x".
        QTest::newRow("mount path ending in slash") << "/d/b.tar/x" << "/m/2/x";
        // Just the outer archive is mounted, so the inner archive's name is kept as an ordinary
        // path component.
        QTest::newRow("nested archive name") << "/d/a.zip/in.tar/y" << "/m/1/in.tar/y";
        QTest::newRow("elsewhere") << "/e/f" << "/e/f";
        QTest::newRow("case differs") << "/d/A.zip/f" << "/d/A.zip/f";
    }

    void resolveLocalPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        setMounts({{QStringLiteral("/d/a.zip"), {QStringLiteral("/m/1"), false}},
                   {QStringLiteral("/d/b.tar"), {QStringLiteral("/m/2/"), true}}});
        // For "/d/a.zip/dir/f.txt" the archive part is replaced by "/m/1" and the rest
        // "/dir/f.txt" is kept. Paths outside the two archives come back unchanged.
        QCOMPARE(m_proxy->resolveLocalPath(path), expected);
        QCOMPARE(m_proxy->mountPath(QStringLiteral("/d/b.tar")), QStringLiteral("/m/2/"));
        QVERIFY(m_proxy->mountPath(QStringLiteral("/d/c.7z")).isEmpty());
        // The resolution and both lookups share one read of the list, including the lookup that
        // finds nothing.
        QCOMPARE(calls("mounts"), 1);
    }

    void absentServiceLeavesAnEmptyRegistry()
    {
        // start() is not called on this one, so its bus name has no owner and calls to it fail.
        FakeVfsService absent(QStringLiteral("kavolinux.marlin.vfs.absent"));
        ArchiveMountsManagerProxy proxy(absent.interface(manager));
        QVERIFY(proxy.mounts().isEmpty());
        QCOMPARE(proxy.resolveLocalPath(QStringLiteral("/d/a.zip/f")), QStringLiteral("/d/a.zip/f"));
        // A failed mount must leave no reference behind, or a later release would try to unmount
        // something that was never mounted.
        QCOMPARE(proxy.refMountPath(QStringLiteral("/d/a.zip")), 0);
        QCOMPARE(proxy.unrefMountPath(QStringLiteral("/d/a.zip")), 0);
    }

    void referencesMountAndUnmountOnce()
    {
        setMounts({});
        m_service->setReply(manager, QStringLiteral("mount"), {QStringLiteral("/m/9")});
        m_service->setReply(manager, QStringLiteral("unmount"), {true});
        const QString archive = QStringLiteral("/d/a.tar");

        // The first reference does the mount and the count it returns is 1; the second one below
        // just raises the count.
        QCOMPARE(m_proxy->refMountPath(archive), 1);
        QCOMPARE(m_service->calls(manager, QStringLiteral("mount")).at(0),
                 (QVariantList{archive, false}));
        // The answer is cached at once, before the service's signal.
        QCOMPARE(m_proxy->mountPath(archive), QStringLiteral("/m/9"));
        QCOMPARE(m_proxy->refMountPath(archive), 2);
        QCOMPARE(calls("mount"), 1);

        QCOMPARE(m_proxy->unrefMountPath(archive), 1);
        QCOMPARE(calls("unmount"), 0);
        QCOMPARE(m_proxy->unrefMountPath(archive), 0);
        QCOMPARE(m_service->calls(manager, QStringLiteral("unmount")).at(0), QVariantList{archive});
        // Releasing below zero stays at 0 and sends nothing, so the number of unmount calls is
        // still 1 afterwards.
        QCOMPARE(m_proxy->unrefMountPath(archive), 0);
        QCOMPARE(calls("unmount"), 1);
    }

    void archiveMountedElsewhereStaysMounted()
    {
        const QString archive = QStringLiteral("/d/a.zip");
        setMounts({{archive, {QStringLiteral("/m/1"), false}}});
        // An archive already in the service's list counts as held once by someone else, so the
        // first reference here makes 2. Releasing it goes back to 1 and not to 0, which is why no
        // unmount is sent.
        QCOMPARE(m_proxy->refMountPath(archive), 2);
        QCOMPARE(m_proxy->unrefMountPath(archive), 1);
        QCOMPARE(calls("mount"), 0);
        QCOMPARE(calls("unmount"), 0);
    }

    void failedMountKeepsNoCount()
    {
        setMounts({});
        m_service->setError(manager, QStringLiteral("mount"),
                            QStringLiteral("kavolinux.FileManager.ArchiveMountsManager.MountFailed"),
                            QStringLiteral("Failed to mount the archive."));
        QCOMPARE(m_proxy->refMountPath(QStringLiteral("/d/a.zip")), 0);
        // Nothing was counted, so the release stays at 0 and sends no unmount.
        QCOMPARE(m_proxy->unrefMountPath(QStringLiteral("/d/a.zip")), 0);
        QCOMPARE(calls("unmount"), 0);
        // A general mount failure may pass, so it must not mark the archive as encrypted and block
        // later attempts.
        QVERIFY(!m_proxy->encryptedArchivesCacheContainsPath(QStringLiteral("/d/a.zip")));
    }

    void refusedUnmountKeepsTheLastReference()
    {
        setMounts({});
        m_service->setReply(manager, QStringLiteral("mount"), {QStringLiteral("/m/1")});
        // Here the call itself succeeds but the service says no. The D-Bus error further down is
        // the other way to fail, and both must leave the count at 1.
        m_service->setReply(manager, QStringLiteral("unmount"), {false});
        QCOMPARE(m_proxy->refMountPath(QStringLiteral("/d/a.zip")), 1);
        QCOMPARE(m_proxy->unrefMountPath(QStringLiteral("/d/a.zip")), 1);
        m_service->setError(manager, QStringLiteral("unmount"),
                            QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("busy"));
        QCOMPARE(m_proxy->unrefMountPath(QStringLiteral("/d/a.zip")), 1);
        m_service->setReply(manager, QStringLiteral("unmount"), {true});
        QCOMPARE(m_proxy->unrefMountPath(QStringLiteral("/d/a.zip")), 0);
        // The last reference survives each refusal, so each release tries again: answered false,
        // then an error, then true.
        QCOMPARE(calls("unmount"), 3);
    }

    void unmountOfUnknownArchiveSendsNothing()
    {
        setMounts({});
        // Reads the empty list first, so the proxy knows that the archive is not mounted and can
        // report success without asking the service.
        m_proxy->mounts();
        QVERIFY(m_proxy->unmount(QStringLiteral("/d/a.zip")));
        QCOMPARE(calls("unmount"), 0);
    }

    void encryptedArchiveIsRememberedUntilItChanges()
    {
        // A real file is needed because the remembered state depends on the file's modification
        // time.
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("secret.zip"));
        QFile file(archive);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PK");
        file.close();
        setMounts({});
        m_service->setError(manager, QStringLiteral("mount"), encryptedError,
                            QStringLiteral("Archive is encrypted."));

        QCOMPARE(m_proxy->refMountPath(archive), 0);
        QVERIFY(m_proxy->encryptedArchivesCacheContainsPath(archive));
        // The second attempt is answered from the cache, so the service has still seen one mount
        // call.
        QCOMPARE(m_proxy->refMountPath(archive), 0);
        QCOMPARE(calls("mount"), 1);

        // setFileTime() needs an open file, and ReadWrite opens it without truncating the
        // contents.
        QVERIFY(file.open(QIODevice::ReadWrite));
        // An explicit time one hour back differs from the old one even on file systems with coarse
        // time stamps. It is also older, so the proxy must treat any different time as a change,
        // not just a newer one.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(m_proxy->refMountPath(archive), 0);
        // The changed file is tried once more, and the repeated refusal puts it back into the
        // cache.
        QCOMPARE(calls("mount"), 2);
        QVERIFY(m_proxy->encryptedArchivesCacheContainsPath(archive));
    }

    void readOnlyFollowsTheArchiveExtensions_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("readOnly");
        // The odd capitals in this row and the next check that extensions are matched without
        // regard to case.
        QTest::newRow("marked read-only") << "/d/disc.ISO" << true;
        QTest::newRow("writable") << "/d/a.Tar.Gz" << false;
        QTest::newRow("no archive kind") << "/d/a.bin" << false;
    }

    void readOnlyFollowsTheArchiveExtensions()
    {
        QFETCH(QString, path);
        QFETCH(bool, readOnly);
        setMounts({});
        m_service->setReply(manager, QStringLiteral("mount"), {QStringLiteral("/m/1")});
        // The scripted list is empty and is read before the mount, so the entry checked at the end
        // can just come from what mount() itself put into the registry.
        m_proxy->mounts();
        QCOMPARE(m_proxy->mount(path), QStringLiteral("/m/1"));
        QCOMPARE(m_service->calls(manager, QStringLiteral("mount")).at(0),
                 (QVariantList{path, readOnly}));
        QCOMPARE(m_proxy->mounts().value(path).readOnly, readOnly);
    }

    void commitAsksOnlyForWritableMounts()
    {
        setMounts({{QStringLiteral("/d/a.zip"), {QStringLiteral("/m/1"), false}},
                   {QStringLiteral("/d/b.iso"), {QStringLiteral("/m/2"), true}}});
        // The service is set to answer false, so a true result from the proxy shows that it
        // decided without asking.
        m_service->setReply(manager, QStringLiteral("commit"), {false});
        m_proxy->mounts();
        // A read-only mount has nothing to write back, and the unknown archive on the next line is
        // not mounted. Both count as success without a call.
        QVERIFY(m_proxy->commit(QStringLiteral("/d/b.iso")));
        QVERIFY(m_proxy->commit(QStringLiteral("/d/c.zip")));
        QCOMPARE(calls("commit"), 0);
        // For a writable mount the service's answer is passed on as it is, first false and then
        // true, which makes the two calls counted below.
        QVERIFY(!m_proxy->commit(QStringLiteral("/d/a.zip")));
        m_service->setReply(manager, QStringLiteral("commit"), {true});
        QVERIFY(m_proxy->commit(QStringLiteral("/d/a.zip")));
        QCOMPARE(calls("commit"), 2);
    }

    void signalsUpdateTheRegistryBeforeReemitting()
    {
        setMounts({{QStringLiteral("/d/a.zip"), {QStringLiteral("/m/1"), false}}});
        QSignalSpy added(m_proxy.get(), &ArchiveMountsManagerProxy::mountAdded);
        QSignalSpy removed(m_proxy.get(), &ArchiveMountsManagerProxy::mountRemoved);

        // Before the first read the registry is not touched.
        QVERIFY(m_service->emitSignal(manager, QStringLiteral("mountAdded"),
                                      {QStringLiteral("/d/early.zip"), QStringLiteral("/m/0"), true}));
        QVERIFY(added.wait());
        // The service's signal has three arguments, and the proxy's own passes on two: the
        // read-only flag is left out and has to be read from mounts().
        QCOMPARE(added.at(0), (QVariantList{QStringLiteral("/d/early.zip"), QStringLiteral("/m/0")}));
        // The early archive is missing because the first read takes the service's list as it
        // stands, and that list holds a.zip alone.
        QCOMPARE(m_proxy->mounts().keys(), QStringList{QStringLiteral("/d/a.zip")});

        ArchiveMounts seen;
        // The copy is taken inside the signal, so seen holds the registry exactly as a listener
        // finds it. If the proxy emitted first and updated later, the new archive would be missing
        // from it.
        connect(m_proxy.get(), &ArchiveMountsManagerProxy::mountAdded, this,
                [&] { seen = m_proxy->mounts(); });
        connect(m_proxy.get(), &ArchiveMountsManagerProxy::mountRemoved, this,
                [&] { seen = m_proxy->mounts(); });
        QVERIFY(m_service->emitSignal(manager, QStringLiteral("mountAdded"),
                                      {QStringLiteral("/d/b.iso"), QStringLiteral("/m/2"), true}));
        QVERIFY(added.wait());
        QCOMPARE(seen.value(QStringLiteral("/d/b.iso")).mountPath, QStringLiteral("/m/2"));
        QVERIFY(seen.value(QStringLiteral("/d/b.iso")).readOnly);

        QVERIFY(m_service->emitSignal(manager, QStringLiteral("mountRemoved"),
                                      {QStringLiteral("/d/a.zip")}));
        QVERIFY(removed.wait());
        // The copy made during the removal signal must already lack a.zip, while b.iso from the
        // earlier signal is still there.
        QCOMPARE(seen.keys(), QStringList{QStringLiteral("/d/b.iso")});
        // Both signals changed the cached registry in place, without asking the service for the
        // list again.
        QCOMPARE(calls("mounts"), 1);
    }

    // The VFS object's local path of a path leads through the archives
    // mounted on the way; an archive at its end, or one that is not
    // mounted, stays as it is.
    void vfsLocalPathThroughMountedArchives_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("inside") << "/d/a.zip/dir/f.txt" << "/m/1/dir/f.txt";
        // The path is cleaned before the lookup: "/d//a.zip/f" becomes "/d/a.zip/f" and then
        // "/m/1/f".
        QTest::newRow("doubled slash") << "/d//a.zip/f" << "/m/1/f";
        // Differs on purpose from the proxy's resolveLocalPath(), which turns the same path into
        // "/m/1".
        QTest::newRow("archive itself") << "/d/a.zip" << "/d/a.zip";
        QTest::newRow("not mounted") << "/d/c.zip/f" << "/d/c.zip/f";
        QTest::newRow("only the same text") << "/d/a.zipper/f" << "/d/a.zipper/f";
        QTest::newRow("trailing slash") << "/d/x/" << "/d/x";
        QTest::newRow("plain") << "/d/x/f" << "/d/x/f";
    }

    void vfsLocalPathThroughMountedArchives()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        setMounts({{QStringLiteral("/d/a.zip"), {QStringLiteral("/m/1"), false}}});
        // The path walk needs to know which names are archives. The settings are reached through a
        // static function and are not put back here, so a later test that needs other extensions
        // has to set its own.
        VFS::settings()->setArchiveExtensions({{QStringLiteral(".zip"), false}});
        QCOMPARE(VFS::ptr()->localPath(EntryFactory::make(path, QString(), Entry::FileType)),
                 expected);
    }
};

QTEST_GUILESS_MAIN(ArchiveMountsProxyTest)
#include "tst_archivemountsproxy.moc"
