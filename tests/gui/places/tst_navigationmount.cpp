// A panel's navigation handing network URLs to the mount jobs, against the
// real VFS service with the stand-in curlftpfs (first on PATH) mounting a tar
// archive through archivemount in the test's own mount namespace.

#include "mounting/mountfuseentryjob.h"
#include "places/navigation.h"
#include "clients/networkplacesmanagerproxy.h"
#include "networkplacev2.h"
#include "scriptedauthenticator.h"
#include "vfs.h"
#include "vfsplacebase.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace Marlin;
using namespace MarlinTest;

class TestNavigationMount : public QObject
{
    Q_OBJECT

    QString m_root;
    QString m_standinDir;
    QStringList m_boxes;
    QTimer m_closer;

    void script(const QStringList& lines)
    {
        QDir(m_standinDir).removeRecursively();
        QDir().mkpath(m_standinDir);
        QFile file(m_standinDir + QStringLiteral("/script"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Skipping in initTestCase() skips all the tests of the class.
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            QSKIP("this machine has no FUSE device");
        // failureWarns() compares localPath() with m_root as text, so symbolic links are resolved
        // here.
        m_root = QFileInfo(qEnvironmentVariable("MARLIN_TEST_ROOT")).canonicalFilePath();
        m_standinDir = m_root + QStringLiteral("/standin");
        const QString content = m_root + QStringLiteral("/content");
        // The percent sign and the blank have to be escaped in a URL, so this folder shows whether
        // a URL path is decoded correctly.
        QVERIFY(QDir().mkpath(content + QStringLiteral("/pub/a%b c")));
        const QString tar = m_root + QStringLiteral("/t.tar");
        QProcess tarProcess;
        // With -C the archive's members are named from pub downwards, without the path of the
        // content folder.
        tarProcess.start(QStringLiteral("tar"), {QStringLiteral("-C"), content, QStringLiteral("-cf"),
                                                 tar, QStringLiteral("pub")});
        QVERIFY(tarProcess.waitForFinished(30000) && tarProcess.exitCode() == 0);
        // Set before VFS is first used below, because a process inherits the environment as it is
        // at the moment it is started.
        qputenv("CURLFTPFS_STANDIN_DIR", QFile::encodeName(m_standinDir));
        qputenv("CURLFTPFS_STANDIN_TAR", QFile::encodeName(tar));
        qputenv("PATH", QByteArray(MARLIN_TEST_SOURCE_DIR "/tests/vfs/standins:") + qgetenv("PATH"));
        QVERIFY(!VFS::ptr()->ftpNetworkEntry().isNull());
        // Warning boxes are modal: record and close each one.
        m_closer.setInterval(20);
        // A modal box runs its own event loop, in which this timer still fires. The cast gives
        // null when no modal widget is open or when it is not a message box, and such a dialog is
        // left open.
        connect(&m_closer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_boxes << box->windowTitle() + QLatin1Char(':') + box->text();
                box->done(QMessageBox::Ok);
            }
        });
        m_closer.start();
    }

    // An FTP URL is mounted by the job; the panel moves when it has finished.
    void mountsAndLands()
    {
        script({QStringLiteral("mount pw")});
        // The server is logged in once beforehand, so the navigation's job
        // finds the mount without a login dialog.
        QSharedPointer<ScriptedAuthenticator> auth(new ScriptedAuthenticator);
        auth->answers = {ScriptedAuthenticator::password(QStringLiteral("pw"))};
        auto* first = new MountFuseEntryJob(auth, QStringLiteral("ftp://bob@srv/"));
        first->exec();
        QCOMPARE(first->error(), 0);

        QWidget widget;
        Navigation navigation(&widget);
        QVERIFY(navigation.setCurrent(VFS::ptr()->entry(m_root)));
        // Created after the move to m_root, so the counts below begin at 0.
        QSignalSpy moved(&navigation, &Navigation::currentChanged);
        const Entry url = VFS::ptr()->entry(QStringLiteral("ftp://bob@srv/pub"));
        QVERIFY(url.isFuseUrl());
        // True only means that the request was taken: failureWarns() gets true as well for a mount
        // that fails. The move itself has to be waited for.
        QVERIFY(navigation.setCurrent(url));
        QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 1, 20000);
        const QString pub = VFS::ptr()->ftpNetworkEntry().path() + QStringLiteral("/bob@srv/pub");
        QCOMPARE(navigation.current().path(), pub);
        QVERIFY(QFileInfo(navigation.current().localPath() + QStringLiteral("/a%b c")).isDir());
        // The one step back is m_root; the FTP URL has not become a step of its own.
        QCOMPARE(navigation.backList().size(), 1);
        QVERIFY(m_boxes.isEmpty());

        // A favourite network place of that server, entered at a sub-path.
        NetworkPlacesManagerProxy* places = VFS::ptr()->networkPlacesManager();
        QSignalSpy added(VFS::ptr(), &VFS::networkPlaceAdded);
        places->addNetworkPlace(NetworkPlaceV2(places->freeNetworkPlaceId(), QStringLiteral("fav"),
                                               QStringLiteral("ftp://bob@srv/pub"), QString()));
        // The spy exists before the place is added, and wait() needs the signal to arrive through
        // the event loop after the call.
        QVERIFY(added.wait(10000));
        const Entry place = VFS::ptr()->entry(VFS::ptr()->networkEntry().path() + QStringLiteral("/fav"));
        QVERIFY(place.isFavoriteNetworkPlace());
        // %25 stands for the percent sign and %20 for the blank, so this URL names the folder "a%b
        // c" below the place, which itself points at pub.
        const Entry placeUrl = VFS::ptr()->entry(QStringLiteral("marlin:Network/fav/a%25b%20c"));
        QVERIFY(placeUrl.isFuseUrl());
        QVERIFY(navigation.setCurrent(placeUrl));
        QTRY_COMPARE_WITH_TIMEOUT(moved.count(), 2, 20000);
        QCOMPARE(navigation.current(), VFS::ptr()->child(place, QStringLiteral("a%b c")));
        QCOMPARE(navigation.current().localPath(),
                 VFS::ptr()->entry(place.path()).localPath() + QStringLiteral("/a%b c"));
        QVERIFY(m_boxes.isEmpty());
    }

    // A failed mount shows one warning and leaves the panel where it was.
    void failureWarns()
    {
        script({QStringLiteral("connect-fail")});
        QWidget widget;
        Navigation navigation(&widget);
        QVERIFY(navigation.setCurrent(VFS::ptr()->entry(m_root)));
        QSignalSpy moved(&navigation, &Navigation::currentChanged);
        m_boxes.clear();
        QVERIFY(navigation.setCurrent(VFS::ptr()->entry(QStringLiteral("ftp://bob:pw@down/"))));
        // Right after the call the panel still stands at m_root, as the mount has yet to end.
        QCOMPARE(navigation.current().localPath(), m_root);
        QTRY_COMPARE_WITH_TIMEOUT(m_boxes.size(), 1, 20000);
        QCOMPARE(m_boxes.at(0), QStringLiteral("Error:Connection failed"));
        // Checked only once the warning has been recorded, so these lines describe the state after
        // the failure.
        QCOMPARE(moved.count(), 0);
        QCOMPARE(navigation.current().localPath(), m_root);
        QCOMPARE(navigation.backList().size(), 0);
    }
};

QTEST_MAIN(TestNavigationMount)
#include "tst_navigationmount.moc"
