/*
 * Checks the cache's iterator on contents made by hand, and the cache itself when its service
 * cannot be reached. In the iterator tests with contents the test takes the read lock, the
 * iterator takes it over and, where the lock matters, a try for the write lock shows whether it is
 * still held. The last test puts in a message handler to show that a missing service leaves no log
 * output.
 */
#include "mounting/smbdircache.h"
#include "mounting/smbdircache_p.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>

using namespace Marlin;

namespace {

// Global because a Qt message handler is a plain function and can carry no state of its own.
QStringList g_messages;

void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

QSharedPointer<SmbDirCache::DirContents> makeContents()
{
    QSharedPointer<SmbDirCache::DirContents> contents(new SmbDirCache::DirContents);
    // Inserted out of order, so that a walk in name order cannot come from the order of insertion.
    contents->entries.insert(QStringLiteral("b-file"), DT_REG);
    contents->entries.insert(QStringLiteral("a-dir"), DT_DIR);
    contents->entries.insert(QStringLiteral("c-link"), DT_LNK);
    contents->loaded = true;
    return contents;
}

} // namespace

class TestSmbDirCache : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void iteratorWalksNamesInOrder()
    {
        const auto contents = makeContents();
        // The iterator does not lock by itself: the caller locks for reading first, and the
        // iterator unlocks when it is destroyed.
        contents->lock.lockForRead();
        SmbDirCache::Iterator it(contents);
        QVERIFY(it.isValid());
        QStringList names;
        QList<int> types;
        for (; !it.atEnd(); it.advance()) {
            names.append(it.name());
            types.append(*it);
        }
        QCOMPARE(names, QStringList({"a-dir", "b-file", "c-link"}));
        QCOMPARE(types, QList<int>({DT_DIR, DT_REG, DT_LNK}));
        // At the end the name is empty and the type is 0xFF, and a further advance() changes
        // nothing.
        QVERIFY(it.name().isEmpty());
        QCOMPARE(int(*it), 0xFF);
        it.advance();
        QVERIFY(it.atEnd());
    }

    void iteratorHoldsLockUntilDestroyed()
    {
        const auto contents = makeContents();
        contents->lock.lockForRead();
        {
            SmbDirCache::Iterator it(contents);
            QVERIFY(!contents->lock.tryLockForWrite());
        }
        // A successful try leaves the write lock held, so it is released again at once.
        QVERIFY(contents->lock.tryLockForWrite());
        contents->lock.unlock();
    }

    void movedIteratorPassesLockOn()
    {
        const auto contents = makeContents();
        contents->lock.lockForRead();
        SmbDirCache::Iterator first(contents);
        // Moved on by one first, so that "b-file" below shows that the position is passed on along
        // with the lock.
        first.advance();
        SmbDirCache::Iterator second(std::move(first));
        QVERIFY(!first.isValid());
        QVERIFY(first.atEnd());
        QVERIFY(second.isValid());
        QCOMPARE(second.name(), QStringLiteral("b-file"));
        QVERIFY(!contents->lock.tryLockForWrite());

        // Assigning releases what the target held.
        const auto other = makeContents();
        other->lock.lockForRead();
        SmbDirCache::Iterator third(other);
        // The target gives up its own read lock on other before it takes over the one on contents.
        third = std::move(second);
        QVERIFY(other->lock.tryLockForWrite());
        other->lock.unlock();
        QVERIFY(!contents->lock.tryLockForWrite());
        // Assigning an empty iterator is the way to release the lock before the end of the scope.
        third = SmbDirCache::Iterator();
        QVERIFY(contents->lock.tryLockForWrite());
        contents->lock.unlock();
    }

    void invalidIterator()
    {
        SmbDirCache::Iterator it;
        QVERIFY(!it.isValid());
        QVERIFY(it.atEnd());
        QVERIFY(it.name().isEmpty());
        QCOMPARE(int(*it), 0xFF);
        // Braces, because with round brackets this would declare a function.
        SmbDirCache::Iterator fromNull{QSharedPointer<SmbDirCache::DirContents>()};
        QVERIFY(!fromNull.isValid());
    }

    void absentServiceIsQuiet()
    {
        // The test runner's system bus does not exist.
        g_messages.clear();
        // Installed before the cache is made and put back after the inner block, so messages from
        // its constructor and destructor are collected as well.
        const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
        {
            SmbDirCache cache;
            QSignalSpy registered(&cache, &SmbDirCache::pathRegistered);
            QTemporaryDir dir;
            QVERIFY(!cache.getDirEntries(dir.path(), false).isValid());
            QVERIFY(!cache.isCached(dir.path()));
            unsigned char type = 0;
            QVERIFY(!cache.getType(dir.path() + QStringLiteral("/x"), &type));
            QCOMPARE(registered.count(), 0);
        }
        qInstallMessageHandler(previous);
        QCOMPARE(g_messages, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSmbDirCache)
#include "tst_smbdircache.moc"
