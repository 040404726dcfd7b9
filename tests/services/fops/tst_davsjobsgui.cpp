// A refused WebDAV login retried with the GUI authenticator, whose stored
// password is the refused one: gnome-keyring on the test's bus, Apache over
// TLS in the test's mount namespace, the login dialog answered offscreen.

#include "davserver.h"
#include "secretsstore.h"

#include "davsdeletejob.h"
#include "davsjobrun.h"
#include "places/findnetpasswordjob.h"
#include "places/guiauthenticator.h"
#include "iterationresult.h"
#include "vfs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace Marlin;
using namespace MarlinTest;

namespace {

// The server accepts the first for bob. The second is what the authenticator is loaded with, so
// the first login must fail.
const QString bobPassword = QStringLiteral("bob-Secret-17");
const QString badPassword = QStringLiteral("wrong-Secret-99");

} // namespace

class TestDavsJobsGui : public QObject
{
    Q_OBJECT

    SecretsStore m_store;
    QScopedPointer<DavServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        // Keyrings left by an earlier run could already hold a login for bob, so they go before
        // the store starts.
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings")).removeRecursively();
        QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
        m_server.reset(new DavServer(qEnvironmentVariable("MARLIN_TEST_ROOT") + QStringLiteral("/dav")));
        QVERIFY(m_server->setUp());
        QVERIFY(m_server->addUser(QStringLiteral("bob"), bobPassword));
        QVERIFY(m_server->start());
    }

    void cleanupTestCase()
    {
        if (m_server)
            m_server->stop();
        m_store.stop();
    }

    void refusedStoredPasswordAskedAgain()
    {
        const QString work = m_server->davFolder() + QStringLiteral("/work");
        QVERIFY(QDir().mkpath(work));
        QVERIFY(makeFile(QFile::encodeName(work) + "/file.txt"));
        // The file was made by the test's own user. The server can delete it after the tree is
        // handed over; FTW_PHYS keeps the walk from following links.
        QCOMPARE(::nftw(QFile::encodeName(work).constData(), giveToServer, 16, FTW_PHYS), 0);

        auto authenticator = QSharedPointer<GuiAuthenticator>::create(nullptr);
        DavsDeleteJob job(authenticator, nullptr);
        QUrl url(m_server->url(QStringLiteral("bob"), QStringLiteral("/dav/work")));
        job.setDestination(VFS::ptr()->entry(work), url);
        job.setEntries(VFS::ptr()->entry(work + QStringLiteral("/file.txt")));
        // The store holds a password the server refuses.
        authenticator->setAuth(QStringLiteral("bob"), badPassword);

        int dialogs = 0;
        // runToEnd blocks the test while the job runs, so the dialog has to be answered from a
        // timer inside that event loop. As a child of the job, the timer goes away with it.
        auto* watcher = new QTimer(&job);
        connect(watcher, &QTimer::timeout, &job, [&dialogs] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            // Counted before the fields are looked up, so a dialog without them also shows in the
            // final count. It is closed rather than left open, which would hold up the run.
            ++dialogs;
            auto* userEdit = modal->findChild<QLineEdit*>(QStringLiteral("userEdit"));
            auto* passwordEdit = modal->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
            auto* buttons = modal->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            if (!userEdit || !passwordEdit || !buttons) {
                modal->close();
                return;
            }
            userEdit->setText(QStringLiteral("bob"));
            passwordEdit->setText(bobPassword);
            buttons->button(QDialogButtonBox::Ok)->click();
        });
        watcher->start(5);

        const RunResult result = runToEnd(&job, {IterationResult::ReplyYes});
        // Exactly one refusal: the loaded password fails, the scripted Yes retries, and the
        // dialog's password is accepted. A second refusal would add another entry here.
        QCOMPARE(result.fatals, QStringList{QStringLiteral("%1\nAccess dennied.\nRetry?").arg(url.toDisplayString())});
        // Asked once, after the refusal, instead of the refused password again.
        QCOMPARE(dialogs, 1);
        QVERIFY(result.errors.isEmpty());
        QCOMPARE(result.cancelled, 0);
        // The job's entry is the server's own folder, not a mount of it, so this looks directly at
        // what the server deleted.
        QVERIFY(!QFileInfo::exists(work + QStringLiteral("/file.txt")));

        // The login that worked is the one stored now.
        auto* find = new FindNetPasswordJob(QStringLiteral("webdavs"), QString(), QStringLiteral("127.0.0.1"),
                                            QString(), nullptr);
        find->setUser(QStringLiteral("bob"));
        QVERIFY(find->exec());
        // Had the refused password stayed in the store, the next login would fail again. The
        // dialog's one must have replaced it.
        QCOMPARE(find->logins().value(QStringLiteral("bob")), bobPassword);
    }
};

QTEST_MAIN(TestDavsJobsGui)
#include "tst_davsjobsgui.moc"
