// The URL mount dispatcher, FUSE entry mounting and the network place update
// against the real VFS service's registries and places, with the stand-in
// curlftpfs (first on PATH) mounting a tar archive through archivemount in
// the test's own mount namespace.

#include "clients/fusemountsmanagerproxy.h"
#include "mounting/mountfuseentryjob.h"
#include "mounting/mounturljob.h"
#include "clients/networkmountsmanagerproxy.h"
#include "clients/networkplacesmanagerproxy.h"
#include "networkplacev2.h"
#include "scriptedauthenticator.h"
#include "standinscript.h"
#include "mounting/updatenetworkplacejob.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "vfssettings.h"
#include "entryfactory_p.h"
#include "runprogram.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// Long and odd enough that a contains() check is unlikely to match it by chance in a path or key.
const QString secret = QStringLiteral("s3cr3tPw");

} // namespace

// The tests share one service, one places tree and one mount folder, and what they mount or
// register stays there for the tests after them. Those that mount something therefore use a user
// or host of their own, such as wait@srv or port@srv. A new test that reused bob@srv could find
// the mount of ftpResolvesOnce() instead of making one.
class TestMountUrlJob : public QObject
{
    Q_OBJECT

    QString m_root;
    QString m_ftpRoot;
    QString m_standinDir;
    QSharedPointer<ScriptedAuthenticator> m_auth;

    void script(const QStringList& lines) { writeStandinScript(m_standinDir, lines); }

    // The tests expect this count to begin at the latest script() call, so a test that checks it
    // has to call script() first.
    int starts() const { return standinStarts(m_standinDir); }

    static NetworkMountsManagerProxy* registry() { return VFS::ptr()->networkMountsManager(); }

    // The network place named name, added to the service and seen by the tree.
    Entry addPlace(const QString& name, const QString& url, const QString& localPath)
    {
        NetworkPlacesManagerProxy* places = VFS::ptr()->networkPlacesManager();
        // The spy has to exist before the place is added, or an early signal would be missed and
        // the wait would run into its timeout.
        QSignalSpy added(VFS::ptr(), &VFS::networkPlaceAdded);
        places->addNetworkPlace(
            NetworkPlaceV2(places->freeNetworkPlaceId(), name, url, localPath));
        // After ten seconds without the signal a null entry is returned, which callers can check
        // with isNull().
        if (!added.wait(10000))
            return Entry();
        // The lookup goes by path in the places tree, so it can succeed only after
        // networkPlaceAdded has shown that the tree knows the place.
        return VFS::ptr()->placeBase()->placeEntry(VFS::ptr()->networkEntry().path()
                                                   + QLatin1Char('/') + name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the tests, since without FUSE none of the mounts
        // could be made.
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            QSKIP("this machine has no FUSE device");
        // canonicalFilePath() resolves links but gives an empty string for a missing path, so
        // MARLIN_TEST_ROOT must name a folder that exists.
        m_root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
        m_standinDir = m_root + QStringLiteral("/standin");
        // The server's files: pub/readme, and names that are not UTF-8, hold
        // "%" and blanks or begin with "-".
        const QString content = m_root + QStringLiteral("/content");
        QVERIFY(QDir().mkpath(content + QStringLiteral("/pub")));
        // The bytes FF and FE never occur in UTF-8, so the name is put together as bytes and
        // decoded with QFile::decodeName() rather than written as a string literal.
        QVERIFY(QDir().mkpath(QFile::decodeName(QFile::encodeName(content) + "/pub/\xff\xfe name")));
        QVERIFY(QDir().mkpath(content + QStringLiteral("/pub/a%b c/-x")));
        QFile readme(content + QStringLiteral("/pub/readme"));
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.write("served\n");
        readme.close();
        const QString tar = m_root + QStringLiteral("/t.tar");
        // With -C the archive's members begin with "pub" rather than with the full path of the
        // content folder, so pub lies at the top of the mounted server.
        QVERIFY(run(QStringLiteral("tar"),
                    {QStringLiteral("-C"), content, QStringLiteral("-cf"), tar, QStringLiteral("pub")}));
        qputenv("CURLFTPFS_STANDIN_DIR", QFile::encodeName(m_standinDir));
        qputenv("CURLFTPFS_STANDIN_TAR", QFile::encodeName(tar));
        qputenv("PATH", QByteArray(MARLIN_TEST_SOURCE_DIR "/tests/vfs/standins:") + qgetenv("PATH"));
        m_ftpRoot = VFS::settings()->mountRootPath() + QStringLiteral("/ftp");
        QVERIFY(registry());
        QVERIFY(!VFS::ptr()->ftpNetworkEntry().isNull());
    }

    // Runs before each test and each data row, so questions, resources and unused answers of one
    // do not carry over to the next.
    void init() { m_auth.reset(new ScriptedAuthenticator); }

    // Schemes without a protocol job, and URLs the protocol job refuses.
    void dispatchRefusals_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("message");
        const QString unsupported = QStringLiteral("This network protocol is not supported");
        QTest::newRow("nfs") << "nfs://srv/export" << 5 << unsupported;
        QTest::newRow("http") << "http://srv/" << 5 << unsupported;
        QTest::newRow("empty") << "" << 5 << unsupported;
        QTest::newRow("no scheme") << "/pub" << 5 << unsupported;
        QTest::newRow("ftp without host") << "ftp:///pub" << 5 << "Incorrect url";
        // A user that begins with "-" could be read as an option on a command line, so the URL is
        // refused before any process starts. The sftp row does the same with the host.
        QTest::newRow("ftp option user") << "ftp://-oallow_other@srv/" << 5 << "Incorrect url";
        // Both WebDAV schemes reach the WebDAV job, which wants a host.
        QTest::newRow("davs without host") << "davs:///dav/" << 2 << "Url must contain host name";
        QTest::newRow("webdavs without host") << "webdavs:///dav/#frag" << 2 << "Url must contain host name";
        // The message equals that of the WebDAV rows but the code is 5 instead of 2, so both
        // columns are needed to tell the refusals apart.
        QTest::newRow("smb without host") << "smb:///share" << 5 << "Url must contain host name";
        QTest::newRow("sftp option host") << "sftp://bob@-oProxyCommand=x/" << 5 << "Incorrect url";
    }

    void dispatchRefusals()
    {
        QFETCH(QString, url);
        QFETCH(int, error);
        QFETCH(QString, message);
        script({});
        // Both jobs finish inside start(), without a process or a question.
        auto* job = new MountURLJob(m_auth, url);
        QSignalSpy finished(job, &Job::finished);
        job->start();
        // No event loop has run yet, so a count of 1 proves that the job finished inside start().
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job->error(), error);
        QCOMPARE(job->errorString(), message);
        QCOMPARE(job->localPath(), QString());
        // A refused job still reports the URL it was given. After a mount url() can differ from
        // it, as changedUserIsInUrlAndKey() shows.
        QCOMPARE(job->url(), url);
        // A refused scheme makes no protocol job.
        if (message == QLatin1String("This network protocol is not supported"))
            QVERIFY(job->findChildren<Job*>().isEmpty());

        // The entry job is given the same URL and must pass on the same code and message, with an
        // empty path in place of a local path.
        auto* entryJob = new MountFuseEntryJob(m_auth, url);
        QSignalSpy entryFinished(entryJob, &Job::finished);
        entryJob->start();
        QCOMPARE(entryFinished.count(), 1);
        QCOMPARE(entryJob->error(), error);
        QCOMPARE(entryJob->errorString(), message);
        QCOMPARE(entryJob->path(), QString());
        QCOMPARE(starts(), 0);
        QVERIFY(m_auth->questions.isEmpty());
    }

    // ftp://host/pub resolves to the server's folder plus "/pub", once; no
    // password reaches the registry, the entry or the broadcast.
    void ftpResolvesOnce()
    {
        script({QStringLiteral("mount ") + secret});
        // The password is offered both in the URL and as an answer, so whichever the job uses, the
        // checks below would find it if it were stored.
        m_auth->answers = {ScriptedAuthenticator::password(secret)};
        QSignalSpy broadcast(registry(), &NetworkMountsManagerProxy::mountAdded);
        auto* job = new MountFuseEntryJob(m_auth, QStringLiteral("ftp://bob:%1@srv/pub").arg(secret));
        job->exec();
        QCOMPARE(job->errorString(), QString());
        QCOMPARE(job->error(), 0);
        const QString serverPlace = VFS::ptr()->ftpNetworkEntry().path() + QStringLiteral("/bob@srv");
        // The path is the server's entry plus the URL's folder: .../bob@srv and /pub give
        // .../bob@srv/pub, with "/pub" there once and not twice.
        QCOMPARE(job->path(), serverPlace + QStringLiteral("/pub"));
        const Entry server = VFS::ptr()->entry(serverPlace);
        QCOMPARE(server.localPath(), m_ftpRoot + QStringLiteral("/bob@srv"));
        const Entry pub = VFS::ptr()->entry(job->path());
        QCOMPARE(pub.localPath(), m_ftpRoot + QStringLiteral("/bob@srv/pub"));
        QFile readme(pub.localPath() + QStringLiteral("/readme"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        // Reading the file through the entry's local path shows that the archive is really mounted
        // there, not just that an empty folder exists.
        QCOMPARE(readme.readAll(), QByteArray("served\n"));

        const StringEntryMap mounts = registry()->mounts();
        QVERIFY(mounts.contains(QStringLiteral("ftp://bob@srv/pub")));
        for (auto it = mounts.cbegin(); it != mounts.cend(); ++it) {
            QVERIFY(!it.key().contains(secret));
            QVERIFY(!it.value().path().contains(secret));
            QVERIFY(!it.value().localPath().contains(secret));
        }
        // Nor the FTP job's own registration in the FUSE registry.
        const StringMap fuseMounts = VFS::ptr()->fuseMountsManager()->mounts();
        // Without this check an empty registry would let the loop below pass with nothing tested.
        // The broadcast count further down serves the same end.
        QVERIFY(!fuseMounts.isEmpty());
        for (auto it = fuseMounts.cbegin(); it != fuseMounts.cend(); ++it)
            QVERIFY(!it.key().contains(secret) && !it.value().contains(secret));
        QVERIFY(broadcast.count() >= 1);
        for (const QList<QVariant>& args : broadcast) {
            QVERIFY(!args.at(0).toString().contains(secret));
            const Entry entry = args.at(1).value<Entry>();
            QVERIFY(!entry.path().contains(secret));
            QVERIFY(!entry.localPath().contains(secret));
        }

        // The same URL again is found under its registered key after the
        // FTP job reused its mount: no second curlftpfs.
        auto* again = new MountFuseEntryJob(m_auth, QStringLiteral("ftp://bob@srv/pub"));
        again->exec();
        QCOMPARE(again->error(), 0);
        QCOMPARE(again->path(), serverPlace + QStringLiteral("/pub"));
        QCOMPARE(starts(), 1);

        // A second client process finds the same mount through the shared
        // registries, without a second curlftpfs.
        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The short-lived client quits without the teardown of a full run.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The option is appended, so sanitizer options set for the whole test run still hold in
        // the client.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        second.setProcessEnvironment(env);
        // This same program is started again; with "--resolve" its main() mounts one URL and
        // prints two lines instead of running the tests.
        second.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--resolve"), QStringLiteral("ftp://bob@srv/pub")});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        const QStringList lines = QString::fromLocal8Bit(second.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), serverPlace + QStringLiteral("/pub"));
        QCOMPARE(lines.value(1), m_ftpRoot + QStringLiteral("/bob@srv/pub"));
        QCOMPARE(starts(), 1);
    }

    // A registered mount key answers inside start(): no process, no question.
    void registryHit_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("below");
        // The URL lacks the final slash of the key and must match all the same.
        QTest::newRow("no path") << "ftp://zed@hit/" << "ftp://zed@hit" << "";
        QTest::newRow("root") << "ftp://zed@hit/" << "ftp://zed@hit/" << "";
        QTest::newRow("subfolder") << "ftp://zed@hit/" << "ftp://zed@hit/pub/docs" << "pub/docs";
        // One pass of decoding turns "%25" into "%" and "%20" into a blank, so a%25b%20c becomes
        // "a%b c". The leading dash of "-x" is left alone.
        QTest::newRow("percent blank dash") << "ftp://zed@hit/" << "ftp://zed@hit/a%25b%20c/-x" << "a%b c/-x";
        QTest::newRow("not utf-8")
            << "ftp://zed@hit/" << "ftp://zed@hit/%FF%FE%20name"
            << QFile::decodeName(QByteArrayLiteral("\xff\xfe name"));
        QTest::newRow("home alone") << "sftp://zed@hit/~/" << "sftp://zed@hit/~" << "";
        // The registered mount is the home folder itself, so "~" belongs to the key and only
        // "work" remains as the part below it.
        QTest::newRow("home") << "sftp://zed@hit/~/" << "sftp://zed@hit/~/work" << "work";
        QTest::newRow("password") << "sftp://zed@hit/" << "sftp://zed:pw@hit/etc" << "etc";
        // A "#" of an FTP path is part of a name; a WebDAV URL's fragment
        // is not mounted and not part of the path.
        QTest::newRow("ftp hash") << "ftp://zed@hit/" << "ftp://zed@hit/a#b" << "a#b";
        QTest::newRow("davs fragment") << "davs://zed@hit/" << "davs://zed@hit/dav/#part" << "dav/";
        // The port is part of the key, while "#p" is dropped and "d/f" remains below the mount.
        QTest::newRow("webdavs fragment") << "webdavs://zed@hit:8443/" << "webdavs://zed@hit:8443/d/f#p" << "d/f";
    }

    void registryHit()
    {
        QFETCH(QString, key);
        QFETCH(QString, url);
        QFETCH(QString, below);
        script({});
        const QString folder = m_root + QStringLiteral("/registered");
        // The folder has to exist, because an entry whose folder is gone is not taken as a hit.
        // The subfolders named by the rows are not created, so the registered folder alone
        // decides.
        QVERIFY(QDir().mkpath(folder));
        const Entry entry = EntryFactory::make(QStringLiteral("Network/hit"), folder, Entry::FtpSharePlaceType);
        registry()->addMount(key, entry);
        auto* job = new MountFuseEntryJob(m_auth, url);
        QSignalSpy finished(job, &Job::finished);
        job->start();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job->error(), 0);
        // An empty remainder leaves the final slash, so the root rows expect "Network/hit/".
        QCOMPARE(job->path(), QStringLiteral("Network/hit/") + below);
        QVERIFY(job->findChildren<Job*>().isEmpty());
        QCOMPARE(starts(), 0);
        QVERIFY(m_auth->questions.isEmpty());
    }

    // A registered entry whose folder is gone is mounted again rather than
    // reported as found.
    void staleRegistryEntryMountsAgain()
    {
        registry()->addMount(QStringLiteral("ftp://stale/"),
                             EntryFactory::make(QStringLiteral("Network/stale"), m_root + QStringLiteral("/gone"),
                                   Entry::FtpSharePlaceType));
        script({QStringLiteral("mount pw")});
        m_auth->answers = {ScriptedAuthenticator::password(QStringLiteral("pw"))};
        auto* job = new MountFuseEntryJob(m_auth, QStringLiteral("ftp://stale/pub"));
        job->exec();
        QCOMPARE(job->error(), 0);
        QCOMPARE(starts(), 1);
        // The path lies below the FTP entry. Had the old entry been used, it would have been
        // Network/stale/pub.
        QCOMPARE(job->path(), VFS::ptr()->ftpNetworkEntry().path() + QStringLiteral("/stale/pub"));
        QVERIFY(QFileInfo::exists(VFS::ptr()->entry(job->path()).localPath() + QStringLiteral("/readme")));
    }

    // While waiting, a mountAdded of another key changes nothing; the job's
    // own finishes it from the event loop, after every receiver has run.
    void waitsForItsOwnMountAdded()
    {
        script({QStringLiteral("mount pw")});
        m_auth->answers = {ScriptedAuthenticator::password(QStringLiteral("pw"))};
        const QString url = QStringLiteral("ftp://wait@srv/pub");
        QScopedPointer<MountFuseEntryJob> job(new MountFuseEntryJob(m_auth, url));
        // The scoped pointer owns the job here, so the job must not delete itself as well when it
        // finishes.
        job->setDeleteOnFinish(false);
        QSignalSpy finished(job.data(), &Job::finished);
        bool foreignIgnored = false;
        bool deferred = false;
        // Connected before the job's own connection, so it runs first.
        QMetaObject::Connection early = connect(
            VFS::ptr(), &VFS::fuseMountAdded, this, [&](const QString& key, const Entry&) {
                // Besides picking out the job's own key, this ends the recursion: the signal
                // emitted below calls this same lambda again, now with the other key.
                if (key != url)
                    return;
                Q_EMIT VFS::ptr()->fuseMountAdded(
                    QStringLiteral("ftp://other@srv/"),
                    EntryFactory::make(QStringLiteral("Network/other"), m_root, Entry::FtpSharePlaceType));
                // By now the foreign signal has gone through its direct receivers. The job must
                // still have no path and must not have finished.
                foreignIgnored = job->path().isEmpty() && finished.isEmpty();
            });
        // Runs after the places tree relayed the broadcast to the job.
        QMetaObject::Connection late = connect(registry(), &NetworkMountsManagerProxy::mountAdded, this,
                                               [&](const QString& key, const Entry&) {
                                                   // At this moment the job has taken its path but has
                                                   // not emitted finished, which shows that finishing
                                                   // is left to the event loop.
                                                   if (key == url)
                                                       deferred = !job->path().isEmpty() && finished.isEmpty();
                                               });
        job->start();
        QVERIFY(finished.wait(30000));
        // Both lambdas hold references to local variables, while their context object outlives
        // this function. Left connected, they would write to dead variables at the next mount.
        disconnect(early);
        disconnect(late);
        QVERIFY(foreignIgnored);
        QVERIFY(deferred);
        QCOMPARE(job->error(), 0);
        QCOMPARE(job->path(), VFS::ptr()->ftpNetworkEntry().path() + QStringLiteral("/wait@srv/pub"));
    }

    // Two servers on one host, told apart by the port: each URL resolves to
    // its own mount, also when the other was mounted first.
    void portsAreTwoServers()
    {
        script({QStringLiteral("mount pw"), QStringLiteral("mount pw")});
        m_auth->answers = {ScriptedAuthenticator::password(QStringLiteral("pw")),
                           ScriptedAuthenticator::password(QStringLiteral("pw"))};
        const QString plain = QStringLiteral("ftp://port@srv/pub");
        const QString other = QStringLiteral("ftp://port@srv:2121/pub");
        QStringList paths;
        // The URL without a port goes first, so the second one would be given the wrong server if
        // the lookup ignored ports.
        for (const QString& url : {plain, other}) {
            auto* job = new MountFuseEntryJob(m_auth, url);
            job->exec();
            QCOMPARE(job->error(), 0);
            paths << job->path();
        }
        // Two starts prove that the second URL did not reuse the first mount, although user, host
        // and folder are the same.
        QCOMPARE(starts(), 2);
        QCOMPARE(paths.at(0), VFS::ptr()->ftpNetworkEntry().path() + QStringLiteral("/port@srv/pub"));
        QCOMPARE(paths.at(1), VFS::ptr()->ftpNetworkEntry().path() + QStringLiteral("/port@srv:2121/pub"));
        QCOMPARE(VFS::ptr()->entry(paths.at(0)).localPath(), m_ftpRoot + QStringLiteral("/port@srv/pub"));
        QCOMPARE(VFS::ptr()->entry(paths.at(1)).localPath(), m_ftpRoot + QStringLiteral("/port@srv:2121/pub"));
        // The way back from entry to URL has to keep the port too, or ":2121" would be lost when
        // the place is mounted again.
        QCOMPARE(VFS::ptr()->getOriginalUrlForNetworkEntry(VFS::ptr()->entry(paths.at(1))), other);
    }

    void changedUserIsInUrlAndKey()
    {
        script({QStringLiteral("wait"), QStringLiteral("mount pw2")});
        m_auth->answers = {ScriptedAuthenticator::changeUser(QStringLiteral("carol")),
                           ScriptedAuthenticator::password(QStringLiteral("pw2"))};
        auto* job = new MountFuseEntryJob(m_auth, QStringLiteral("ftp://bob@change/pub"));
        job->exec();
        QCOMPARE(job->error(), 0);
        QCOMPARE(job->path(), VFS::ptr()->ftpNetworkEntry().path() + QStringLiteral("/carol@change/pub"));
        QVERIFY(registry()->mounts().contains(QStringLiteral("ftp://carol@change/pub")));
        // Nothing may be registered under the user first asked for, or a later lookup for bob
        // would be answered with carol's mount.
        QVERIFY(!registry()->mounts().contains(QStringLiteral("ftp://bob@change/pub")));

        script({QStringLiteral("wait"), QStringLiteral("mount pw3")});
        m_auth->answers = {ScriptedAuthenticator::changeUser(QStringLiteral("dora")),
                           ScriptedAuthenticator::password(QStringLiteral("pw3"))};
        // The second half uses MountURLJob directly, as its url() and localPath() show the new
        // user without the entry job around it. Another host keeps carol's mount out of the way.
        auto* mount = new MountURLJob(m_auth, QStringLiteral("ftp://bob@change2/pub"));
        mount->exec();
        QCOMPARE(mount->error(), 0);
        QCOMPARE(mount->url(), QStringLiteral("ftp://dora@change2/pub"));
        QCOMPARE(mount->localPath(), m_ftpRoot + QStringLiteral("/dora@change2/pub"));
    }

    void failedMountPassesOn()
    {
        script({QStringLiteral("connect-fail")});
        auto* job = new MountFuseEntryJob(m_auth, QStringLiteral("ftp://bob@unreachable/pub"));
        job->exec();
        // Code 3 and its text have to come through the entry job unchanged. A refused URL would
        // give another pair, such as 5 with "Incorrect url".
        QCOMPARE(job->error(), 3);
        QCOMPARE(job->errorString(), QStringLiteral("Connection failed"));
        QCOMPARE(job->path(), QString());
        // A key left behind by a failed mount could make a later request look like a registry hit.
        QVERIFY(!registry()->mounts().contains(QStringLiteral("ftp://bob@unreachable/pub")));
    }

    void updatePlaceAlreadyMounted()
    {
        // The place already has m_root as its local path. That is an ordinary folder and no mount
        // of this URL, yet the job finishes with it inside start().
        const Entry place = addPlace(QStringLiteral("mounted"), QStringLiteral("ftp://bob@srv/pub"), m_root);
        QVERIFY(!place.isNull());
        script({});
        auto* job = new UpdateNetworkPlaceJob(m_auth, place);
        QSignalSpy finished(job, &Job::finished);
        job->start();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job->error(), 0);
        QCOMPARE(job->netPlaceEntry(), place);
        QCOMPARE(starts(), 0);
    }

    void updateUnknownPlace()
    {
        // This entry is only built here and never added to the service, so the job finds no place
        // for it and fails at once.
        const Entry none = EntryFactory::make(VFS::ptr()->networkEntry().path() + QStringLiteral("/none"), QString(),
                         Entry::FavoriteNetworkPlaceType);
        auto* job = new UpdateNetworkPlaceJob(m_auth, none);
        QSignalSpy finished(job, &Job::finished);
        job->start();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(job->error(), 5);
        QCOMPARE(job->errorString(), QStringLiteral("Can't find entry for network place"));
    }

    // The path is in the service and the tree before finished; another
    // place's update on the way does not finish the job.
    void updateMountsPlace()
    {
        const Entry other = addPlace(QStringLiteral("other"), QStringLiteral("ftp://x@y/"), QString());
        // The name begins with a dash and holds a blank and a percent sign, so it would show a
        // step that treats the place's name as URL text.
        const Entry place = addPlace(QStringLiteral("-lab %"), QStringLiteral("ftp://upd@srv/pub"), QString());
        QVERIFY(!place.isNull());
        script({QStringLiteral("mount pw")});
        m_auth->answers = {ScriptedAuthenticator::password(QStringLiteral("pw"))};
        QScopedPointer<UpdateNetworkPlaceJob> job(new UpdateNetworkPlaceJob(m_auth, place));
        job->setDeleteOnFinish(false);
        const QString expected = m_ftpRoot + QStringLiteral("/upd@srv/pub");
        bool storedBeforeFinish = false;
        connect(job.data(), &Job::finished, this, [&] {
            // Both the service's place and the tree's entry are read at the moment of finishing.
            // Reading them after the wait would not prove that they were updated before it.
            storedBeforeFinish = VFS::ptr()->networkPlace(place).localPath() == expected
                && VFS::ptr()->entry(place.path()).localPath() == expected;
        });
        QSignalSpy finished(job.data(), &Job::finished);
        job->start();
        // Once the mount is done the job waits for the tree: then another
        // place is updated first.
        auto* mount = job->findChild<MountURLJob*>();
        QVERIFY(mount);
        // Receivers are called in the order in which they were connected. This one is connected
        // after start(), so the job handles the end of the mount first and is already waiting when
        // the foreign update arrives.
        connect(mount, &Job::finished, this, [&] { Q_EMIT VFS::ptr()->networkPlaceUpdated(other); });
        QVERIFY(finished.wait(30000));
        QCOMPARE(job->error(), 0);
        QVERIFY(storedBeforeFinish);
        QCOMPARE(starts(), 1);
    }

    void updateFailedMount()
    {
        const Entry place = addPlace(QStringLiteral("down"), QStringLiteral("ftp://bob@down/"), QString());
        QVERIFY(!place.isNull());
        script({QStringLiteral("connect-fail")});
        // The spy listens at the proxy, where the service's own announcements arrive, and not at
        // VFS, whose signal updateMountsPlace() emits by hand.
        QSignalSpy updated(VFS::ptr()->networkPlacesManager(), &NetworkPlacesManagerProxy::networkPlaceUpdated);
        auto* job = new UpdateNetworkPlaceJob(m_auth, place);
        job->exec();
        QCOMPARE(job->error(), 3);
        QCOMPARE(job->errorString(), QStringLiteral("Connection failed"));
        // A round trip to the service: an update it announced would be in.
        registry()->mounts();
        // Signals that came in during the call may still be queued, so they are delivered here
        // before the spy is counted.
        QCoreApplication::processEvents();
        QCOMPARE(updated.count(), 0);
        // The place keeps its empty local path, so after a failed mount it does not look mounted.
        QVERIFY(VFS::ptr()->networkPlace(place).localPath().isEmpty());
    }

    void cleanupTestCase()
    {
        // Every folder below the FTP root is taken as a possible mount. The result of fusermount
        // is ignored, so one that is not mounted does not stop the others from being released.
        const QStringList folders = QDir(m_ftpRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& folder : folders)
            run(QStringLiteral("fusermount"), {QStringLiteral("-u"), m_ftpRoot + QLatin1Char('/') + folder});
    }
};

// "--resolve URL": this program as a second client of the same service,
// printing the entry path and its local path.
int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--resolve") == 0) {
        // The application object has to exist before the job, since exec() runs an event loop.
        QCoreApplication app(argc, argv);
        QScopedPointer<MountFuseEntryJob> job(new MountFuseEntryJob(
            QSharedPointer<ScriptedAuthenticator>::create(), QString::fromLocal8Bit(argv[2])));
        job->setDeleteOnFinish(false);
        job->exec();
        const int error = job->error();
        // The temporary stream flushes at the end of this statement, so both lines are written
        // before the process exits. The caller relies on their order.
        QTextStream(stdout) << job->path() << '\n' << VFS::ptr()->entry(job->path()).localPath() << '\n';
        // The job's error becomes the exit code, so the parent test sees 0 only for a successful
        // mount.
        return error;
    }
    // Without "--resolve" the program runs the tests. A ready-made QTEST main would leave no room
    // for the client mode above.
    QCoreApplication app(argc, argv);
    TestMountUrlJob test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mounturljob.moc"
