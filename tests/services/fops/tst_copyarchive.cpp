// Copying or moving a mounted archive writes its pending changes back
// first; when the VFS service (a fake here) cannot, nothing is copied and
// the archive stays where it is.

#include "clients/archivemount.h"
#include "copyfilethread.h"
#include "movefilethread.h"
#include "fakevfsservice.h"
#include "iterationresult.h"
#include "vfs.h"
#include "clients/archivemountsmanagerproxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;

namespace {

// The name under which the fake stores replies and counts calls; setReply(), callCount() and
// calls() must all be given the same one.
const QString manager = QStringLiteral("ArchiveMountsManager");

} // namespace

// One fake service with a fixed list of mounts serves every row. A row changes only the reply to
// "commit", writes the archive anew, runs one worker to its end and then checks the recorded call,
// the target folder and the source.
class TestCopyArchive : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<MarlinTest::FakeVfsService> m_service;
    QTemporaryDir m_dir;
    QString m_root;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_root = QDir(m_dir.path()).canonicalPath();
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/mnt")));
        QVERIFY(QDir().mkpath(m_root + QStringLiteral("/dst")));
        QFile archive(m_root + QStringLiteral("/a.zip"));
        QVERIFY(archive.open(QIODevice::WriteOnly) && archive.write("PK archive") == 10);
        archive.close();

        ArchiveMounts mounts;
        mounts.insert(archive.fileName(), ArchiveMount{m_root + QStringLiteral("/mnt"), false});
        m_service = std::make_unique<MarlinTest::FakeVfsService>();
        // Set before the service starts and before VFS::ptr() is first called, so that a first
        // query for the mounts already finds the archive.
        m_service->setReply(manager, QStringLiteral("mounts"), {QVariant::fromValue(mounts)});
        QVERIFY(m_service->start());
        QVERIFY(VFS::ptr());
        // The proxy knows the archive as mounted and writable.
        QCOMPARE(VFS::ptr()->archiveMountsManager()->mounts().keys(), QStringList{archive.fileName()});
    }

    void cleanupTestCase()
    {
        m_service.reset();
        // What the bus connections left to be deleted later.
        QCoreApplication::processEvents();
        // processEvents() called outside an event loop leaves deferred deletions pending, so they
        // are asked for by their type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void commit_data()
    {
        QTest::addColumn<bool>("moving");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("failure");
        QTest::newRow("copy, written back") << false << true << QString();
        // '%1' is filled with the source path in commit(). A failed copy has one line, a failed
        // move adds the reason.
        QTest::newRow("copy, write-back failed") << false << false << QStringLiteral("Can't copy '%1'.");
        QTest::newRow("move, written back") << true << true << QString();
        QTest::newRow("move, write-back failed")
            << true << false << QStringLiteral("Can't move '%1'.\nCan't unmount the archive");
    }

    void commit()
    {
        QFETCH(bool, moving);
        QFETCH(bool, written);
        QFETCH(QString, failure);
        m_service->setReply(manager, QStringLiteral("commit"), {written});
        // The fake keeps its calls from row to row, so the check is on the difference: the fourth
        // row starts at 3 and must end at 4.
        const int callsBefore = m_service->callCount(manager, QStringLiteral("commit"));
        const QString src = m_root + QStringLiteral("/a.zip");
        const QString dst = m_root + QStringLiteral("/dst/a.zip");
        // The first row leaves dst/a.zip behind, while the second demands an empty folder.
        QFile::remove(dst);
        // Written anew in each row because a move that succeeds takes the source away.
        QFile archive(src);
        QVERIFY(archive.open(QIODevice::WriteOnly) && archive.write("PK archive") == 10);
        archive.close();
        const Entry source = VFS::ptr()->entry(src);
        QVERIFY(source.isArchiveMountPoint());
        const PathAnalyzerPair pair(m_root, source, VFS::ptr()->entry(m_root + QStringLiteral("/dst")),
                                    PathAnalyzerPair::MoveMode);
        // The pair is the same in all rows; the class of the worker decides between copy and move.
        // Both masks are 0, so no case counts as answered beforehand.
        std::unique_ptr<CopyFileThread> worker(moving ? new MoveFileThread(pair, 0, 0) : new CopyFileThread(pair, 0, 0));
        worker->start();
        // No event loop runs on this thread during the wait, so the commit has to be answered
        // without its help.
        QVERIFY(worker->wait(30000));
        QCOMPARE(m_service->callCount(manager, QStringLiteral("commit")), callsBefore + 1);
        QCOMPARE(m_service->calls(manager, QStringLiteral("commit")).last(), QVariantList{src});
        if (written) {
            QVERIFY(!worker->result());
            QFile copy(dst);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QCOMPARE(copy.readAll(), QByteArray("PK archive"));
            QCOMPARE(QFile::exists(src), !moving);
        } else {
            QVERIFY(worker->result());
            QCOMPARE(worker->result()->caseId, int(IterationResult::CaseError));
            QCOMPARE(worker->result()->message, failure.arg(src));
            // Hidden names are listed too, so that a partial file left under a dot name would fail
            // the row.
            QCOMPARE(QDir(m_root + QStringLiteral("/dst")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList());
            QVERIFY(QFile::exists(src));
        }
    }
};

QTEST_GUILESS_MAIN(TestCopyArchive)
#include "tst_copyarchive.moc"
