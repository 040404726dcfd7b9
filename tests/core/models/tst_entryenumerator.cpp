// The entry walk over a real fixture tree with hidden folders and files, a
// symbolic link and an archive, for each combination of the switches.

#include "entry.h"
#include "models/entryenumerator.h"
#include "fakevfsservice.h"
#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Marlin;

class TestEntryEnumerator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void walk_data();
    void walk();
    void restart();
    void emptyStart();

private:
    QStringList walk(EntryEnumerator& enumerator, int limit = 1000) const;

    QTemporaryDir m_dir;
    QString m_start;
    MarlinTest::FakeVfsService m_service;
};

void TestEntryEnumerator::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_service.start());
    QTest::ignoreMessage(QtCriticalMsg, "service kavolinux.marlin.vfs is not installed");
    VFS::ptr();
    m_start = m_dir.filePath(QStringLiteral("start"));
    for (const char* path : {"a/sub", ".hid", "empty"})
        QVERIFY(QDir().mkpath(m_start + QLatin1Char('/') + QLatin1String(path)));
    for (const char* path : {"a/a1.txt", "a/.h2.txt", "a/sub/s1.txt", ".hid/plain.txt", "arc.zip",
                             "f.txt"}) {
        QFile f(m_start + QLatin1Char('/') + QLatin1String(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // Neither the link nor a path through it is in the expected lists of walk_data(), so a
    // followed link shows up as an extra entry such as link/a1.txt.
    QVERIFY(QFile::link(m_start + QStringLiteral("/a"), m_start + QStringLiteral("/link")));
}

// Collects paths relative to m_start until the enumerator gives a null entry. The limit ends the
// loop should the walk not end by itself; the list is then too long and the caller's comparison
// fails.
QStringList TestEntryEnumerator::walk(EntryEnumerator& enumerator, int limit) const
{
    QStringList paths;
    for (Entry e = enumerator.nextEntry(); !e.isNull() && paths.size() < limit;
         e = enumerator.nextEntry())
        paths << QDir(m_start).relativeFilePath(e.localPath());
    return paths;
}

void TestEntryEnumerator::walk_data()
{
    QTest::addColumn<bool>("subdirs");
    QTest::addColumn<bool>("archives");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QStringList>("expected");
    // Links are never followed; the archive is not mounted, so nothing is
    // found inside it either way.
    const QStringList all{"a", "a/a1.txt", "a/.h2.txt", "a/sub", "a/sub/s1.txt", ".hid",
                          ".hid/plain.txt", "arc.zip", "empty", "f.txt"};
    // With hidden entries off, .hid itself is left out but .hid/plain.txt stays: the switch goes
    // by an entry's own name, and the walk still enters hidden folders.
    const QStringList shown{"a", "a/a1.txt", "a/sub", "a/sub/s1.txt", ".hid/plain.txt", "arc.zip",
                            "empty", "f.txt"};
    for (bool archives : {false, true}) {
        const char* a = archives ? " archives" : "";
        QTest::addRow("deep hidden%s", a) << true << archives << true << all;
        QTest::addRow("deep%s", a) << true << archives << false << shown;
        QTest::addRow("flat hidden%s", a)
            << false << archives << true << QStringList{"a", ".hid", "arc.zip", "empty", "f.txt"};
        QTest::addRow("flat%s", a) << false << archives << false
                                   << QStringList{"a", "arc.zip", "empty", "f.txt"};
    }
}

void TestEntryEnumerator::walk()
{
    QFETCH(bool, subdirs);
    QFETCH(bool, archives);
    QFETCH(bool, hidden);
    QFETCH(QStringList, expected);

    EntryEnumerator enumerator;
    // A new enumerator includes subfolders and hidden entries but not archives. restart() sets no
    // switch and expects a/.h2.txt and a/sub/s1.txt because of these defaults.
    QVERIFY(enumerator.includeSubdirs() && enumerator.includeHidden());
    QVERIFY(!enumerator.includeArchives());
    enumerator.setIncludeSubdirs(subdirs);
    enumerator.setIncludeArchives(archives);
    enumerator.setIncludeHidden(hidden);
    enumerator.setStartEntry(VFS::ptr()->entry(m_start));
    const QStringList paths = walk(enumerator);
    // The end is lasting: asking again after the null entry must not begin a new walk.
    QVERIFY(enumerator.nextEntry().isNull());

    // The order among the entries of one folder is left open, so the names are compared sorted and
    // the nesting is checked apart, on the unsorted list.
    QStringList sorted = paths;
    sorted.sort();
    expected.sort();
    QCOMPARE(sorted, expected);
    // Pre-order: a folder's entries follow it at once, all together.
    for (const QString& folder : paths) {
        const QString prefix = folder + QLatin1Char('/');
        // With subfolders and hidden entries on, four paths begin with "a/", so the four that
        // follow "a" must be those. A file or an empty folder has nothing below it and passes at
        // once.
        const int below = int(std::count_if(paths.cbegin(), paths.cend(),
                                             [&](const QString& p) { return p.startsWith(prefix); }));
        const int at = paths.indexOf(folder);
        for (int i = at + 1; i <= at + below; ++i)
            QVERIFY2(paths.at(i).startsWith(prefix), qPrintable(paths.join(QLatin1Char(' '))));
    }
}

void TestEntryEnumerator::restart()
{
    EntryEnumerator enumerator;
    enumerator.setStartEntry(VFS::ptr()->entry(m_start));
    QVERIFY(!enumerator.nextEntry().isNull());
    // Two entries are taken so that the first walk is under way, with more to come, when the new
    // start is set.
    QVERIFY(!enumerator.nextEntry().isNull());
    // The rest of the first walk is dropped.
    enumerator.setStartEntry(VFS::ptr()->entry(m_start + QStringLiteral("/a")));
    QStringList paths = walk(enumerator);
    paths.sort();
    QCOMPARE(paths, (QStringList{"a/.h2.txt", "a/a1.txt", "a/sub", "a/sub/s1.txt"}));
}

void TestEntryEnumerator::emptyStart()
{
    EntryEnumerator enumerator;
    // Without a start entry the enumerator answers like one whose walk has ended.
    QVERIFY(enumerator.nextEntry().isNull());
    enumerator.setStartEntry(VFS::ptr()->entry(m_start + QStringLiteral("/empty")));
    QVERIFY(enumerator.getNextEntry().isNull());
    QVERIFY(enumerator.nextEntry().isNull());
}

QTEST_GUILESS_MAIN(TestEntryEnumerator)
#include "tst_entryenumerator.moc"
