// The dispatcher's places and network URLs against the fake VFS service on
// the test's private bus (a user network place, a mounted SMB share), in a
// network namespace of its own where no SMB host answers; a stand-in sshfs
// that mounts only when the test says holds a mount job open while the
// service's idle timer runs.

#include "argvrecords.h"
#include "recordedstarts.h"
#include "fakevfsservice.h"
#include "places/guiauthenticator.h"
#include "mimeappscore.h"
#include "mimeappslistfixture.h"
#include "mounting/mountfuseentryjob.h"
#include "networkplacev2.h"
#include "networkresource.h"
#include "openobject.h"
#include "runtime/service.h"
#include "runtime/settings.h"
#include "vfs.h"
#include "windowanswerer.h"

#include <QDBusArgument>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>


using namespace Marlin;
using MarlinTest::FakeVfsService;

using MarlinTest::Argv;

namespace {

// A service root object that tells when its idle timer looked at it.
class CountingService : public Service
{
public:
    int looks = 0;
    void release() override {}

protected:
    bool unloadIsAllowed() override
    {
        ++looks;
        return false;
    }
};

} // namespace

class TestOpenNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void urls_data();
    void urls();
    void unloadLockAcrossTheMount();

private:
    QList<Argv> waitForStarts(int count) { return MarlinTest::takeStartsInOrder(m_root, count); }
    QString path(const QString& relative) const { return m_root + QLatin1Char('/') + relative; }

    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<FakeVfsService> m_service;
    MarlinTest::WindowAnswerer m_answerer;
};

void TestOpenNetwork::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    QVERIFY(QDir().mkpath(path(QStringLiteral("work"))));
    QDir::setCurrent(path(QStringLiteral("work")));
    const QString apps = MarlinTest::setUpMimeAppsShare(m_root);
    QVERIFY(!apps.isEmpty());
    QVERIFY(MarlinTest::writeRunningApplication(apps, "texted", "text/plain;", "texted %F"));
    QVERIFY(MarlinTest::installArgvRecorder(m_root, {QStringLiteral("marlin"), QStringLiteral("texted")}));
    // sshfs "mounts" at once: it leaves the file in the mount folder.
    const QString standin = MarlinTest::writeFixtureFile(
        QDir(path(QStringLiteral("bin"))), QStringLiteral("sshfs"),
        "#!/bin/sh\nmkdir -p \"$2/home\" && printf 'text\\n' > \"$2/home/f.txt\"\n");
    QVERIFY(!standin.isEmpty());
    QVERIFY(QFile::setPermissions(standin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QVERIFY(MarlinTest::writeVfsSettings("[Network]\nEnabled=true\n"));
    for (const char* folder : {"fav/sub", "data/dir", "stick"})
        QVERIFY(QDir().mkpath(path(QLatin1String(folder))));
    QVERIFY(!MarlinTest::writeFixtureFile(QDir(m_root), QStringLiteral("fav/notes.txt"), "text\n").isEmpty());
    m_service = std::make_unique<FakeVfsService>();
    MarlinTest::setPanelPlaces(*m_service, path(QStringLiteral("stick")), path(QStringLiteral("fav")));
    m_service->setReply(QStringLiteral("NetworkResourcesManager"), QStringLiteral("networkResources"),
                        {QVariant::fromValue(NetworkResourceList{
                            MarlinTest::networkResource(QStringLiteral("//srv/data"), path(QStringLiteral("data")), 0)})});
    m_service->setReply(QStringLiteral("NetworkMountsManager"), QStringLiteral("mounts"),
                        {QVariant::fromValue(StringEntryMap())});
    m_service->setReply(QStringLiteral("FuseMountsManager"), QStringLiteral("mounts"), {QVariant::fromValue(StringMap())});
    m_service->setReply(QStringLiteral("FuseMountsManager"), QStringLiteral("addMount"), {});
    m_service->setReply(QStringLiteral("NetworkMountsManager"), QStringLiteral("addMount"), {});
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr()->entry(VFS::ptr()->networkEntry().path() + QStringLiteral("/fav")).isFavoriteNetworkPlace());

    m_answerer.start();
}

void TestOpenNetwork::cleanupTestCase()
{
    m_service.reset();
}

void TestOpenNetwork::init()
{
    MarlinTest::takeArgvRecords(m_root);
    m_answerer.clear();
    Settings::ptr()->setFollowSmbToNetworkResources(false);
}

void TestOpenNetwork::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("followSmb");
    // "%fav" is the network place's entry path, "%resource" the mounted
    // share's entry of the URL; "%job" the text the mount job gives alone.
    QTest::addColumn<QList<Argv>>("starts");
    QTest::addColumn<QStringList>("boxes");
    QTest::newRow("smb: without host: unchanged") << "smb:" << false << QList<Argv>{{"marlin", "smb:"}} << QStringList();
    QTest::newRow("smb:// without host: unchanged") << "smb://" << true << QList<Argv>{{"marlin", "smb://"}}
                                                    << QStringList();
    QTest::newRow("SMB host: the mount job fails once") << "smb://nohost/share/f.txt" << false << QList<Argv>()
                                                        << QStringList{"Error:%job"};
    QTest::newRow("mounted share, following on: its folder") << "smb://srv/data/dir" << true
                                                             << QList<Argv>{{"marlin", "%resource"}} << QStringList();
    QTest::newRow("mounted share, following off: the mount job") << "smb://srv/data/dir" << false << QList<Argv>()
                                                                 << QStringList{"Error:%job"};
    QTest::newRow("network place") << "marlin:Network/fav" << false << QList<Argv>{{"marlin", "%fav"}}
                                   << QStringList();
    QTest::newRow("folder of a network place") << "marlin:Network/fav/sub" << false
                                               << QList<Argv>{{"marlin", "%fav/sub"}} << QStringList();
    QTest::newRow("file of a network place: its application")
        << "marlin:Network/fav/notes.txt" << false << QList<Argv>{{"texted", "%favlocal/notes.txt"}} << QStringList();
    QTest::newRow("no such network place: the file manager") << "marlin:Network/none/x" << false
                                                              << QList<Argv>{{"marlin", "marlin:Network/none/x"}}
                                                              << QStringList();
}

void TestOpenNetwork::urls()
{
    QFETCH(QString, url);
    QFETCH(bool, followSmb);
    QFETCH(QList<Argv>, starts);
    QFETCH(QStringList, boxes);
    Settings::ptr()->setFollowSmbToNetworkResources(followSmb);
    VFS* vfs = VFS::ptr();
    const Entry entry = vfs->entry(url);
    QVERIFY2(entry.isFuseUrl(), qPrintable(QString::number(entry.type())));
    const Entry fav = vfs->entry(vfs->networkEntry().path() + QStringLiteral("/fav"));
    QString jobText;
    if (boxes.value(0).contains(QLatin1String("%job"))) {
        // The same job alone, with the same kind of login asker.
        auto* job = new MountFuseEntryJob(QSharedPointer<Authenticator>(new GuiAuthenticator(nullptr)), url);
        job->exec();
        QVERIFY(job->error() != 0);
        jobText = job->errorString();
        QVERIFY(!jobText.isEmpty());
        m_answerer.clear();
    }
    for (QString& box : boxes)
        box.replace(QLatin1String("%job"), jobText);
    const Entry resource = vfs->networkResourceEntryForSmb(url);
    for (Argv& start : starts) {
        for (QByteArray& word : start) {
            word.replace("%resource", QFile::encodeName(resource.path()));
            word.replace("%favlocal", QFile::encodeName(path(QStringLiteral("fav"))));
            word.replace("%fav", QFile::encodeName(fav.path()));
        }
    }
    if (url.startsWith(QLatin1String("smb://srv")) && followSmb)
        QCOMPARE(resource.localPath(), path(QStringLiteral("data/dir")));

    OpenObject open;
    // The caller's options reach a folder the job led to, not a file.
    open.openEntries(EntryList(entry), {{QStringLiteral("workingDir"), m_root}});
    QTRY_COMPARE_WITH_TIMEOUT(m_answerer.boxes.size(), boxes.size(), 30000);
    QCOMPARE(waitForStarts(starts.size()), starts);
    QCOMPARE(m_answerer.boxes, boxes);
    for (const bool plain : qAsConst(m_answerer.boxPlainTexts))
        QVERIFY(plain);
}

// The service holds one unload lock from the start of a mount job until
// its continuation has ended: while the job waits for the VFS service to
// take the mount in, its idle timer never asks whether it may quit; once
// the file has opened it asks again.
void TestOpenNetwork::unloadLockAcrossTheMount()
{
    qputenv("PATH", QFile::encodeName(path(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));
    Settings::ptr()->setServiceLifeTime(50);
    CountingService service;
    auto* open = new OpenObject(&service);
    service.recallUnloader();
    QTRY_VERIFY(service.looks > 0);
    const QString manager = QStringLiteral("NetworkMountsManager");
    const int added = m_service->callCount(manager, QStringLiteral("addMount"));
    open->openEntries(EntryList(VFS::ptr()->entry(QStringLiteral("sftp://user:secret@127.0.0.1/home/f.txt"))),
                      QVariantMap());
    QTRY_COMPARE_WITH_TIMEOUT(m_service->callCount(manager, QStringLiteral("addMount")), added + 1, 30000);
    const int looksAtStart = service.looks;
    // Many idle periods while the service has not answered.
    QTest::qWait(1000);
    QCOMPARE(service.looks, looksAtStart);
    QCOMPARE(MarlinTest::argvRecordCount(m_root), 0);

    const QVariantList call = m_service->calls(manager, QStringLiteral("addMount")).constLast();
    const Entry mount = qdbus_cast<Entry>(call.value(1));
    QVERIFY(!mount.isNull());
    QVERIFY(m_service->emitSignal(manager, QStringLiteral("mountAdded"), {call.value(0), QVariant::fromValue(mount)}));
    const QList<Argv> starts = waitForStarts(1);
    QCOMPARE(starts.size(), 1);
    QCOMPARE(starts.at(0).value(0), QByteArray("texted"));
    QVERIFY(starts.at(0).value(1).endsWith("/home/f.txt"));
    QVERIFY(m_answerer.boxes.isEmpty());
    // Given back: the timer asks again.
    QTRY_VERIFY(service.looks > looksAtStart);
    delete open;
    Settings::ptr()->setServiceLifeTime(20000);
}

QTEST_MAIN(TestOpenNetwork)
#include "tst_opennetwork.moc"
