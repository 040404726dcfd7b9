// Path analysis of file operations on folder trees made for the test. The
// process has no session bus: the places tree has only its fixed places.

#include "entryfactory_p.h"
#include "runtime/pathanalyzer.h"
#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

using namespace Marlin;

namespace {

// Makes or replaces a file of exactly this many bytes. A size of 0 works: write() then returns 0,
// which equals the size.
bool writeFile(const QString& path, int size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const QByteArray bytes(size, 'x');
    // A short write counts as failure, as the tests add up exact sizes.
    const bool written = ::write(fd, bytes.constData(), size_t(size)) == ssize_t(size);
    // close() stands first so that the descriptor is closed even when the write failed.
    return ::close(fd) == 0 && written;
}

// The target is stored as text and isn't checked, so a link to nothing can be made. A relative
// target is looked up from the folder that holds the link. Fails if the path is taken.
bool makeLink(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData())
        == 0;
}

// The objects of the big tree: folders and files, no links.
constexpr int bigTreeObjects = 100000;

} // namespace

// The tests share one tree, made once in initTestCase(). The analyzer only lists what an operation
// would do, so the tree stays as it is and the same sources serve many tests. Tests that need
// other contents add folders of their own. Nothing may be left in tmp: an item there with a
// source's name would change the expected pairs.
class TestPathAnalyzer : public QObject
{
    Q_OBJECT
private:
    // Removes the whole tree, the big one included, when the test object goes.
    QTemporaryDir m_dir;
    // The fixture's folder with links in its own path resolved, without a slash at the end.
    QString m_root;
    // The full path of the tree of bigTreeObjects objects, which only the tests of size, order and
    // threads use.
    QString m_bigTree;

    QString path(const QString& name) const
    {
        return name.isEmpty() ? m_root : m_root + QLatin1Char('/') + name;
    }
    QString relative(const QString& text) const
    {
        // The slash belongs to the comparison: with the root "/tmp/x", the path "/tmp/x1/a" isn't
        // below it. Text from outside comes back unchanged, so a wrong path shows up whole in a
        // failed comparison.
        if (text.startsWith(m_root + QLatin1Char('/')))
            return text.mid(m_root.size() + 1);
        return text;
    }
    // The item needn't exist: tests use this for new names and missing sources too.
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }

    // "source -> destination" for every pair, taken from the front,
    // relative to the fixture; a pair handled as one file is marked "(file)".
    QStringList drain(PathAnalyzer& analyzer) const
    {
        QStringList result;
        while (!analyzer.isEmpty()) {
            // getNext() only looks at the front pair and removeNext() drops it. The copy held here
            // stays usable after that.
            const PathAnalyzerPair pair = analyzer.getNext();
            analyzer.removeNext();
            result.append(relative(pair.sourceLocalPath()) + QLatin1String(" -> ")
                          + relative(pair.destinationLocalPath())
                          + (pair.isFiles() ? QLatin1String(" (file)") : QLatin1String("")));
        }
        return result;
    }

    // A failed check returns only from this helper; initTestCase() doesn't see it.
    void makeBigTree()
    {
        // 1 + 10 + 100 folders; the rest are files spread over them, with
        // sizes from 0 to 96 bytes.
        m_bigTree = path(QStringLiteral("big"));
        QStringList folders{m_bigTree};
        for (int i = 0; i < 10; ++i) {
            const QString level1 = m_bigTree + QStringLiteral("/d%1").arg(i);
            folders.append(level1);
            for (int j = 0; j < 10; ++j)
                folders.append(level1 + QStringLiteral("/e%1").arg(j));
        }
        for (const QString& folder : qAsConst(folders))
            QVERIFY(QDir().mkpath(folder));
        // The folders count as objects too: 111 of them leave 99889 files.
        for (int i = 0; i < bigTreeObjects - folders.size(); ++i) {
            // Going round the folders puts 900 files into each of the first 100 and 899 into each
            // of the other 11, so every folder of the tree has files of its own.
            const QString& folder = folders.at(i % folders.size());
            // The running number makes each file name unique. The sizes repeat 0 to 96, 4656 bytes
            // a round; 1029 full rounds and 76 more files make 4793874 bytes in all.
            QVERIFY(writeFile(folder + QStringLiteral("/f%1").arg(i), i % 97));
        }
    }

    // Gives find's output, or an empty array if it couldn't start, crashed or ended with an error.
    // Part of a listing is never returned, as it would look like a smaller tree.
    static QByteArray runFind(const QStringList& arguments)
    {
        QProcess find;
        find.start(QStringLiteral("find"), arguments);
        // -1 switches off the time limit of 30 seconds, which a slow disk might exceed.
        if (!find.waitForFinished(-1) || find.exitStatus() != QProcess::NormalExit
            || find.exitCode() != 0)
            return QByteArray();
        return find.readAllStandardOutput();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first VFS::ptr(), which prints the message. Qt Test also fails
        // the test if the message never comes, so this checks that there is no session bus.
        QTest::ignoreMessage(QtCriticalMsg,
                             "can't connect to DBus service kavolinux.marlin.vfs, perhaps usage "
                             "'dbus-launch <program>' can solve this problem");
        QVERIFY(VFS::ptr());

        QVERIFY(m_dir.isValid());
        // The temporary folder may itself be reached through a link. The tests compare paths as
        // text, so both sides have to start from the resolved form.
        m_root = QDir(m_dir.path()).canonicalPath();
        QDir root(m_root);
        // home/u/a holds the folder b with the file f; tmp exists.
        QVERIFY(root.mkpath(QStringLiteral("home/u/a/b")));
        QVERIFY(writeFile(path(QStringLiteral("home/u/a/b/f")), 1000));
        QVERIFY(root.mkpath(QStringLiteral("tmp")));
        QVERIFY(root.mkpath(QStringLiteral("t")));
        QVERIFY(writeFile(path(QStringLiteral("one")), 10));
        QVERIFY(writeFile(path(QStringLiteral("two")), 20));
        QVERIFY(writeFile(path(QStringLiteral("target")), 5));
        // order holds the folder b (with b/c) and the file b-1.
        QVERIFY(root.mkpath(QStringLiteral("order/b/c")));
        // The name is chosen for its place in the order: "b-1" sorts between "b" and "b/c".
        QVERIFY(writeFile(path(QStringLiteral("order/b-1")), 3));
        // Links: to a folder with contents, to a file, to nothing.
        QVERIFY(makeLink(path(QStringLiteral("home/u/a")), path(QStringLiteral("dirlink"))));
        // The relative target is looked up in the fixture's root, where the link lies.
        QVERIFY(makeLink(QStringLiteral("one"), path(QStringLiteral("filelink"))));
        QVERIFY(makeLink(QStringLiteral("missing"), path(QStringLiteral("broken"))));
        makeBigTree();
    }

    // "second" is text for all three functions; for "slashed" it holds the flag, "1" for true.
    void helpers_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected");
        // Empty text stays empty with either flag, so no lone slash is made out of nothing.
        QTest::newRow("slashed empty true") << "slashed" << "" << "1" << "";
        QTest::newRow("slashed empty false") << "slashed" << "" << "0" << "";
        QTest::newRow("slashed a") << "slashed" << "a" << "1" << "/a";
        QTest::newRow("slashed /a") << "slashed" << "/a" << "1" << "/a";
        QTest::newRow("slashed /a false") << "slashed" << "/a" << "0" << "a";
        // One slash at the front is enough: "//a" isn't reduced to "/a".
        QTest::newRow("slashed one pass") << "slashed" << "//a" << "1" << "//a";
        QTest::newRow("cut /x/y") << "cutFileName" << "/x/y" << "" << "y";
        QTest::newRow("cut y") << "cutFileName" << "y" << "" << "y";
        // The name is what follows the last slash, so a path with a slash at its end has an empty
        // one.
        QTest::newRow("cut /x/") << "cutFileName" << "/x/" << "" << "";
        // The last part of the first path replaces the first part of the second: "x" from "/t/x"
        // takes the place of "a" in "/a/b". If the second path has no parts, "x" alone is left.
        QTest::newRow("replace") << "replaceTokenFirstByLast" << "/t/x" << "/a/b" << "x/b";
        QTest::newRow("replace one part") << "replaceTokenFirstByLast" << "x" << "a" << "x";
        QTest::newRow("replace no part") << "replaceTokenFirstByLast" << "/t/x" << "/" << "x";
    }

    void helpers()
    {
        QFETCH(QString, function);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        QString result;
        if (function == QLatin1String("slashed"))
            result = PathAnalyzerPair::slashed(first, second == QLatin1String("1"));
        else if (function == QLatin1String("cutFileName"))
            result = PathAnalyzerPair::cutFileName(first);
        else
            result = PathAnalyzerPair::replaceTokenFirstByLast(first, second);
        QCOMPARE(result, expected);
    }

    // Sources, destination and pairs are relative to the fixture, and "@computer" and "@/" are
    // special sources that analysis() translates. A row with an error expects no pairs and a size
    // of 0.
    void analysis_data()
    {
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("errorText");

        const int move = PathAnalyzer::MoveMode;
        const int trash = PathAnalyzer::TrashMode;
        const int copy = PathAnalyzer::CopyMode;

        QTest::newRow("copy into another folder")
            << QStringList{"home/u/a"} << "tmp" << copy
            << QStringList{"home/u/a -> tmp/a", "home/u/a/b -> tmp/a/b",
                           "home/u/a/b/f -> tmp/a/b/f (file)"}
            << qint64(1000) << 0 << "";
        // The folder already bears its name there, so the copy gets a new one, and the pairs below
        // carry the new folder name in their destinations.
        QTest::newRow("copy into its own folder")
            << QStringList{"home/u/a"} << "home/u" << copy
            << QStringList{"home/u/a -> home/u/a - copy", "home/u/a/b -> home/u/a - copy/b",
                           "home/u/a/b/f -> home/u/a - copy/b/f (file)"}
            << qint64(1000) << 0 << "";
        // No new name for a move: source and destination are the same path in each pair.
        QTest::newRow("move into its own folder keeps the names")
            << QStringList{"home/u/a"} << "home/u" << move
            << QStringList{"home/u/a -> home/u/a", "home/u/a/b -> home/u/a/b",
                           "home/u/a/b/f -> home/u/a/b/f (file)"}
            << qint64(1000) << 0 << "";
        // The target is the item's own new path, not a folder to put it into: home/u/a becomes t/x
        // and not t/x/a.
        QTest::newRow("exact target")
            << QStringList{"home/u/a"} << "t/x" << trash
            << QStringList{"home/u/a -> t/x", "home/u/a/b -> t/x/b", "home/u/a/b/f -> t/x/b/f (file)"}
            << qint64(1000) << 0 << "";
        QTest::newRow("exact target of a file")
            << QStringList{"one"} << "t/y" << trash << QStringList{"one -> t/y (file)"}
            << qint64(10) << 0 << "";
        QTest::newRow("empty list") << QStringList{} << "tmp" << copy << QStringList{} << qint64(0)
                                    << 0 << "";
        // A place has no part in a file operation and is dropped without an error, which leaves
        // the same result as an empty list.
        QTest::newRow("places only") << QStringList{"@computer"} << "tmp" << copy
                                     << QStringList{} << qint64(0) << 0 << "";
        // One file can't take the contents of two; the next row shows that a single file onto the
        // same target is accepted.
        QTest::newRow("two files onto a file")
            << QStringList{"one", "two"} << "target" << move << QStringList{} << qint64(0) << 2
            << "Can't make operation over entries and file entry";
        QTest::newRow("one file onto a file")
            << QStringList{"one"} << "target" << move << QStringList{"one -> target (file)"}
            << qint64(10) << 0 << "";
        // tmp/new doesn't exist, so it is taken as the file's new name.
        QTest::newRow("one file to a new name")
            << QStringList{"one"} << "tmp/new" << move << QStringList{"one -> tmp/new (file)"}
            << qint64(10) << 0 << "";
        QTest::newRow("a folder onto a file")
            << QStringList{"home/u/a"} << "target" << move << QStringList{} << qint64(0) << 2
            << "Can't make operation over pair of dir and file entries";
        // "two" is named first but comes last. The size is 1000 for b/f and 20 for "two".
        QTest::newRow("folders first, then files")
            << QStringList{"two", "home/u/a/b"} << "tmp" << move
            << QStringList{"home/u/a/b -> tmp/b", "home/u/a/b/f -> tmp/b/f (file)",
                           "two -> tmp/two (file)"}
            << qint64(1020) << 0 << "";
        // The link is one pair, handled like a file. The folder it leads to holds 1000 bytes,
        // which would show in the total if it were entered.
        QTest::newRow("a link to a folder is not entered")
            << QStringList{"dirlink"} << "tmp" << move << QStringList{"dirlink -> tmp/dirlink (file)"}
            << qint64(0) << 0 << "";
        // Links count for nothing, whatever they point to.
        QTest::newRow("links to a file and to nothing")
            << QStringList{"broken", "filelink"} << "tmp" << copy
            << QStringList{"filelink -> tmp/filelink (file)", "broken -> tmp/broken (file)"}
            << qint64(0) << 0 << "";
        // Paths are compared by character code, and "-" (45) comes before "/" (47). So b-1 lands
        // between the folder b and its child b/c: a folder still comes before its contents, but
        // they need not follow it directly.
        QTest::newRow("code-unit order")
            << QStringList{"order"} << "tmp" << move
            << QStringList{"order -> tmp/order", "order/b -> tmp/order/b",
                           "order/b-1 -> tmp/order/b-1 (file)", "order/b/c -> tmp/order/b/c"}
            << qint64(3) << 0 << "";
        // Refused with an error of its own, before anything is listed.
        QTest::newRow("the file-system root")
            << QStringList{"@/"} << "tmp" << copy << QStringList{} << qint64(0) << 3
            << "Can't make operation over the file system root";
    }

    void analysis()
    {
        QFETCH(QStringList, sources);
        QFETCH(QString, destination);
        QFETCH(int, mode);
        QFETCH(QStringList, pairs);
        QFETCH(qint64, total);
        QFETCH(int, error);
        QFETCH(QString, errorText);

        EntryList list;
        for (const QString& source : qAsConst(sources)) {
            if (source == QLatin1String("@computer"))
                list.append(VFS::ptr()->computerEntry());
            else if (source == QLatin1String("@/"))
                list.append(EntryFactory::make(QStringLiteral("/"), QStringLiteral("/"),
                                               Entry::DirType));
            else
                list.append(entry(source));
        }
        const Entry target = destination.isEmpty() ? Entry() : entry(destination);

        // An empty list makes an idle analyzer without an error; the real run is the resolve()
        // below, on the same object.
        PathAnalyzer analyzer(EntryList(), Entry(), PathAnalyzer::MoveMode);
        QVERIFY(analyzer.isEmpty());
        analyzer.resolve(list, target, PathAnalyzer::Mode(mode));
        QCOMPARE(analyzer.error(), error);
        QCOMPARE(analyzer.errorText(), errorText);
        // Size and count are compared before drain(), which empties the list.
        QCOMPARE(analyzer.totalSize(), total);
        QCOMPARE(analyzer.count(), pairs.size());
        QCOMPARE(drain(analyzer), pairs);
    }

    void sourcesAndCounts()
    {
        // The home place among the sources has to be dropped, as the checks below show.
        const EntryList list(QVector<Entry>{entry(QStringLiteral("broken")),
                                            entry(QStringLiteral("one")), VFS::ptr()->homeEntry(),
                                            entry(QStringLiteral("order"))});
        PathAnalyzer analyzer(list, entry(QStringLiteral("tmp")), PathAnalyzer::MoveMode);
        // The folder comes first, then the file, then the link to nothing, although they were
        // given the other way round.
        QCOMPARE(analyzer.sources().paths(),
                 (QStringList{path(QStringLiteral("order")), path(QStringLiteral("one")),
                              path(QStringLiteral("broken"))}));
        QVERIFY(analyzer.isSourceEntry(entry(QStringLiteral("one"))));
        QVERIFY(!analyzer.isSourceEntry(VFS::ptr()->homeEntry()));
        // Listed as a pair, but not a source: only the items that were asked for count.
        QVERIFY(!analyzer.isSourceEntry(entry(QStringLiteral("order/b"))));
        // order, order/b, order/b-1, order/b/c, one and broken. Two of these six are regular
        // files: order/b-1 and one.
        QCOMPARE(analyzer.count(), 6);
        QCOMPARE(analyzer.count(true), 2);
    }

    void removeChildren()
    {
        PathAnalyzer analyzer(EntryList{entry(QStringLiteral("order"))}, entry(QStringLiteral("tmp")),
                              PathAnalyzer::MoveMode);
        const Entry b = entry(QStringLiteral("order/b"));
        // Takes off "order" itself, so that b is at the front; the list is then b, b-1, b/c.
        analyzer.removeNext();
        QCOMPARE(analyzer.getNext().source(), b);
        analyzer.removeNext();
        // b-1 sorts between b and its children: they go all the same.
        analyzer.removeChildren(b);
        QCOMPARE(analyzer.count(), 1);
        QCOMPARE(analyzer.getNext().source(), entry(QStringLiteral("order/b-1")));
        analyzer.removeNext();
        QVERIFY(analyzer.isEmpty());

        // The same folder b spelled with a slash at the end. Its path begins with "b/" like a
        // child's, yet it is no child and has to stay.
        const Entry slashed =
            EntryFactory::make(b.path() + QLatin1Char('/'), b.localPath(), Entry::DirType);
        analyzer.prepend(PathAnalyzerPair(m_root, slashed, Entry(), PathAnalyzerPair::MoveMode));
        // Prepended last, so this real child stands in front of the slashed one and has to go
        // alone.
        analyzer.prepend(PathAnalyzerPair(m_root, entry(QStringLiteral("order/b/c")), Entry(),
                                          PathAnalyzerPair::MoveMode));
        analyzer.removeChildren(b);
        QCOMPARE(analyzer.count(), 1);
        QCOMPARE(analyzer.getNext().source(), slashed);
    }

    // A move's folder source that one rename can take is left unlisted,
    // with the bytes of its whole tree; listed later, it gives the pairs the
    // full analysis gives. A target that exists, or a file source, is
    // listed at once.
    void wholeFolderMoves()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("whole/sub/deeper"))));
        QVERIFY(writeFile(path(QStringLiteral("whole/a")), 7));
        QVERIFY(writeFile(path(QStringLiteral("whole/sub/b")), 11));
        QVERIFY(writeFile(path(QStringLiteral("whole/sub/deeper/c")), 13));
        // The links below "whole" add nothing to the size, neither as links nor for the contents
        // of home/u/a.
        QVERIFY(makeLink(path(QStringLiteral("home/u/a")), path(QStringLiteral("whole/sub/dirlink"))));
        QVERIFY(makeLink(QStringLiteral("a"), path(QStringLiteral("whole/filelink"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("has/order"))));
        const EntryList sources(QVector<Entry>{entry(QStringLiteral("whole")), entry(QStringLiteral("one"))});

        // The full analysis is the measure for the shortened one that follows.
        PathAnalyzer full(sources, entry(QStringLiteral("tmp")), PathAnalyzer::MoveMode);
        const qint64 total = full.totalSize();
        QCOMPARE(total, qint64(7 + 11 + 13 + 10));
        // drain() empties the list, so the total was read before it.
        QStringList listed = drain(full);

        PathAnalyzer whole(EntryList(), Entry(), PathAnalyzer::MoveMode);
        // Has to be set before resolve(), which decides whether a folder gets listed.
        whole.setWholeFolders(PathAnalyzer::WholeFolderMoves);
        whole.resolve(sources, entry(QStringLiteral("tmp")), PathAnalyzer::MoveMode);
        QCOMPARE(whole.totalSize(), total);
        // The folder "whole" as one unlisted pair, and the file "one".
        QCOMPARE(whole.count(), 2);
        const PathAnalyzerPair top = whole.getNext();
        QVERIFY(whole.isUnlisted(top));
        // 31 bytes: the pair carries the size of its whole tree, so progress can be counted when
        // one rename moves it.
        QCOMPARE(top.size(), qint64(7 + 11 + 13));
        whole.removeNext();
        QVERIFY(!whole.isUnlisted(whole.getNext()));
        // The pair has already been taken off the list; its contents now go in front of "one",
        // which was waiting.
        whole.listBelow(top);
        QVERIFY(!whole.isUnlisted(top));
        // Still 41 bytes. The contents were counted with the folder, so listing them must not add
        // them again.
        QCOMPARE(whole.totalSize(), total);
        // Equal from the second pair on, as the folder itself was taken off above.
        QCOMPARE(drain(whole), listed.mid(1));

        // Into a folder that has an "order" already.
        whole.resolve(EntryList() << entry(QStringLiteral("order")), entry(QStringLiteral("has")),
                      PathAnalyzer::MoveMode);
        // has/order exists, so one rename can't do the work: order, b, b-1 and b/c are listed at
        // once.
        QCOMPARE(whole.count(), 4);
        QVERIFY(!whole.isUnlisted(whole.getNext()));
    }

    // A removal's real folder source is left unlisted with the bytes of its
    // whole tree, and listed later gives what the full analysis gives; a
    // link to a folder is one pair as always.
    void wholeFolderRemovals()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("removed/sub/deeper"))));
        QVERIFY(writeFile(path(QStringLiteral("removed/a")), 7));
        QVERIFY(writeFile(path(QStringLiteral("removed/sub/deeper/c")), 13));
        QVERIFY(makeLink(path(QStringLiteral("home/u/a")), path(QStringLiteral("removed/sub/dirlink"))));
        QVERIFY(makeLink(QStringLiteral("a"), path(QStringLiteral("removed/filelink"))));
        const EntryList sources(QVector<Entry>{entry(QStringLiteral("removed")), entry(QStringLiteral("dirlink")),
                                               entry(QStringLiteral("one"))});

        // A removal is an analysis without a target: the destination is an empty entry.
        PathAnalyzer full(sources, Entry(), PathAnalyzer::MoveMode);
        const qint64 total = full.totalSize();
        QCOMPARE(total, qint64(7 + 13 + 10));
        const QStringList listed = drain(full);

        PathAnalyzer whole(EntryList(), Entry(), PathAnalyzer::MoveMode);
        whole.setWholeFolders(PathAnalyzer::WholeFolderRemovals);
        whole.resolve(sources, Entry(), PathAnalyzer::MoveMode);
        QCOMPARE(whole.totalSize(), total);
        // One pair each for the folder "removed", the link "dirlink" and the file "one".
        QCOMPARE(whole.count(), 3);
        const PathAnalyzerPair top = whole.getNext();
        QVERIFY(whole.isUnlisted(top));
        // 20 bytes; the 10 of "one" are counted in the total only.
        QCOMPARE(top.size(), qint64(7 + 13));
        whole.removeNext();
        QCOMPARE(relative(whole.getNext().sourceLocalPath()), QStringLiteral("dirlink"));
        // The link leads to a folder, but removing it takes only the link, so there is nothing
        // below it to list later.
        QVERIFY(!whole.isUnlisted(whole.getNext()));
        // Called while dirlink and one still wait; the order checked below shows that the contents
        // go ahead of them.
        whole.listBelow(top);
        QVERIFY(!whole.isUnlisted(top));
        QCOMPARE(whole.totalSize(), total);
        QCOMPARE(drain(whole), listed.mid(1));
    }

    // Each spelling has the fixture's root put in front of it before it is tried.
    void named_data()
    {
        QTest::addColumn<QString>("spelled");
        // The item named, relative to the fixture; "=" for the entry as sent.
        QTest::addColumn<QString>("item");
        QTest::newRow("plain") << "home/u/a" << "=";
        QTest::newRow("trailing slash") << "home/u/a/" << "home/u/a";
        QTest::newRow("trailing dot") << "home/u/a/." << "home/u/a";
        QTest::newRow("doubled slashes and dots") << "home//u/./a//" << "home/u/a";
        // The kernel would follow a link with a slash after it. Here the link itself is meant, so
        // that an operation doesn't reach the folder behind it.
        QTest::newRow("a link with a slash is the link") << "dirlink/" << "dirlink";
        // The kernel climbs from where the link led, not from the text.
        QTest::newRow("up past a link") << "dirlink/../one" << "home/u/one";
        QTest::newRow("up past a folder") << "home/u/a/b/../b/f" << "home/u/a/b/f";
        // Shortening the text would give "one" here too, but there is no folder "missing" to climb
        // out of, so the entry stays as sent.
        QTest::newRow("up from nothing") << "missing/../one" << "=";
        // A file has no "..", so this path leads nowhere either.
        QTest::newRow("up from a file") << "one/../two" << "=";
    }

    // A path as a client spells it names one item: the entry of that item,
    // or the entry as sent where it names nothing the kernel would reach.
    void named()
    {
        QFETCH(QString, spelled);
        QFETCH(QString, item);
        const QString text = m_root + QLatin1Char('/') + spelled;
        // Sent as a folder whatever the item is. That lets the checks tell an entry left as sent
        // from one made anew with the item's own type.
        const Entry sent = EntryFactory::make(text, text, Entry::DirType);
        const Entry named = PathAnalyzer::named(sent);
        if (item == QLatin1String("=")) {
            QCOMPARE(named.path(), text);
            QCOMPARE(named.localPath(), text);
            QCOMPARE(named.type(), int(Entry::DirType));
        } else {
            QCOMPARE(named.path(), path(item));
            QCOMPARE(named.localPath(), path(item));
            // For home/u/a/b/f this is the type of a file, not the folder type that was sent.
            QCOMPARE(named.type(), VFS::ptr()->entry(path(item)).type());
        }
        // Places and URLs are no spelling of a file-system path.
        const Entry place = VFS::ptr()->trashEntry();
        QCOMPARE(PathAnalyzer::named(place).path(), place.path());
        // The form that takes a list has to treat its entries the same way.
        QCOMPARE(PathAnalyzer::named(EntryList(sent)).value(0).path(), named.path());
    }

    // A list is valid if at least one of its items exists; missing ones beside it do no harm.
    void isValid()
    {
        QVERIFY(!PathAnalyzer::isValid(EntryList()));
        const Entry missing = entry(QStringLiteral("missing"));
        QVERIFY(!PathAnalyzer::isValid(EntryList(QVector<Entry>{missing, missing})));
        QVERIFY(PathAnalyzer::isValid(EntryList(QVector<Entry>{missing, entry(QStringLiteral("one"))})));
    }

    void pairsResolveWhenFirstAsked()
    {
        const QString fresh = path(QStringLiteral("tmp/fresh"));
        PathAnalyzer analyzer(EntryList{entry(QStringLiteral("one"))}, VFS::ptr()->entry(fresh),
                              PathAnalyzer::MoveMode);
        // Two copies of the same pair, neither of which has worked out its destination yet.
        const PathAnalyzerPair early = analyzer.getNext();
        const PathAnalyzerPair late = analyzer.getNext();
        QVERIFY(early.destinationTailFileName(false).isNull());
        // Asked while "fresh" doesn't exist, so that path is the file's new name. The answer is
        // kept from here on.
        QCOMPARE(early.destinationLocalPath(), fresh);
        // Copied after the question was answered, so it has to carry the answer along.
        const PathAnalyzerPair copy = early;

        // The target now exists as something that takes no file.
        QVERIFY(QDir().mkdir(fresh));
        QCOMPARE(copy.destinationLocalPath(), fresh);
        // Asked for the first time only now, with a folder in the way, this copy finds no
        // destination. early and copy still give the path from before.
        QVERIFY(late.destinationLocalPath().isEmpty());
        QVERIFY(!late.isFiles());
        // Leaves tmp empty for the other tests.
        QVERIFY(QDir().rmdir(fresh));
    }

    // A request to stop is remembered until something takes it: either a run of resolve() or a
    // call of hasToStopResolving().
    void stopClearsTheList()
    {
        const EntryList list{entry(QStringLiteral("home/u/a"))};
        PathAnalyzer analyzer(list, entry(QStringLiteral("tmp")), PathAnalyzer::CopyMode);
        QCOMPARE(analyzer.count(), 3);

        // A request made between two runs ends the next one at once.
        analyzer.stopResolving();
        analyzer.resolve(list, entry(QStringLiteral("tmp")), PathAnalyzer::CopyMode);
        // The stopped run leaves nothing of the three pairs from the first run, and being stopped
        // is no error.
        QVERIFY(analyzer.isEmpty());
        QCOMPARE(analyzer.totalSize(), qint64(0));
        QCOMPARE(analyzer.error(), 0);
        QVERIFY(analyzer.sources().isEmpty());
        QVERIFY(!analyzer.hasToStopResolving());

        // It was consumed: the run after it is complete.
        analyzer.resolve(list, entry(QStringLiteral("tmp")), PathAnalyzer::CopyMode);
        QCOMPARE(analyzer.count(), 3);
        analyzer.stopResolving();
        // This question changes the analyzer: a true answer takes the request and clears the list.
        // It therefore has to come before the checks that the list is empty.
        QVERIFY(analyzer.hasToStopResolving());
        QVERIFY(analyzer.isEmpty());
        QVERIFY(analyzer.sources().isEmpty());
    }

    // The error outlives the list, so a caller can clear a failed analysis and still report why it
    // failed.
    void clearKeepsTheError()
    {
        PathAnalyzer analyzer(EntryList{entry(QStringLiteral("home/u/a"))},
                              entry(QStringLiteral("target")), PathAnalyzer::MoveMode);
        QCOMPARE(analyzer.error(), 2);
        analyzer.clear();
        QCOMPARE(analyzer.error(), 2);
        QVERIFY(!analyzer.errorText().isEmpty());
        QVERIFY(analyzer.sources().isEmpty());
    }

    // Compares the analysis with what find says about the same tree: number, bytes and order.
    void bigTreeMatchesFind()
    {
        const QByteArray objects = runFind({m_bigTree});
        QVERIFY(!objects.isEmpty());
        // The names made for this tree hold no line breaks, so one line is one object. find also
        // prints the tree's own folder, which counts as an object here as in the analyzer.
        QStringList found = QFile::decodeName(objects).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(found.size(), bigTreeObjects);
        qint64 size = 0;
        // Only regular files: folders have a size of their own in the file system, which the
        // analyzer doesn't count.
        const QList<QByteArray> sizes = runFind({m_bigTree, QStringLiteral("-type"),
                                                 QStringLiteral("f"), QStringLiteral("-printf"),
                                                 QStringLiteral("%s\\n")})
                                            .split('\n');
        for (const QByteArray& line : sizes) {
            if (!line.isEmpty())
                size += line.toLongLong();
        }
        // A failed find gives no lines and so a size of 0; without this check an analyzer that
        // also found nothing would pass.
        QVERIFY(size > 0);

        PathAnalyzer analyzer(EntryList{VFS::ptr()->entry(m_bigTree)}, Entry(),
                              PathAnalyzer::MoveMode);
        QCOMPARE(analyzer.error(), 0);
        QCOMPARE(analyzer.count(), found.size());
        QCOMPARE(analyzer.totalSize(), size);

        // The bare walk of a folder left unlisted, its ten folders read by
        // several threads, counts the same bytes.
        PathAnalyzer whole(EntryList(), Entry(), PathAnalyzer::MoveMode);
        whole.setWholeFolders(PathAnalyzer::WholeFolderRemovals);
        whole.resolve(EntryList{VFS::ptr()->entry(m_bigTree)}, Entry(), PathAnalyzer::MoveMode);
        // The folder stays one pair, so the total below comes from the walk alone.
        QCOMPARE(whole.count(), 1);
        QCOMPARE(whole.totalSize(), size);

        // The same objects, in code-unit order of their paths.
        std::sort(found.begin(), found.end());
        QStringList pairs;
        pairs.reserve(analyzer.count());
        while (!analyzer.isEmpty()) {
            pairs.append(analyzer.getNext().sourceLocalPath());
            analyzer.removeNext();
        }
        // Compares each path in its place, so a missing, doubled or misplaced object fails.
        QCOMPARE(pairs, found);
    }

    // The look at each file's size tells which objects are regular files;
    // a link, a FIFO and a folder are not, whatever they lead to.
    void regularFiles()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("kinds/sub"))));
        QVERIFY(writeFile(path(QStringLiteral("kinds/file")), 4));
        // An empty file: a size of 0 must not make it look like something other than a regular
        // file.
        QVERIFY(writeFile(path(QStringLiteral("kinds/sub/inner")), 0));
        // Opening a FIFO to read waits for a writer, and there is none here, so an analysis that
        // opened it would hang.
        QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("kinds/fifo"))).constData(), 0600) == 0);
        QVERIFY(makeLink(QStringLiteral("file"), path(QStringLiteral("kinds/link"))));
        QVERIFY(makeLink(QStringLiteral("nothing"), path(QStringLiteral("kinds/dangling"))));
        PathAnalyzer analyzer(EntryList{entry(QStringLiteral("kinds"))}, entry(QStringLiteral("tmp")),
                              PathAnalyzer::CopyMode);
        QStringList regular;
        QStringList all;
        while (!analyzer.isEmpty()) {
            const PathAnalyzerPair pair = analyzer.getNext();
            analyzer.removeNext();
            all << relative(pair.sourceLocalPath());
            if (pair.isRegularFile())
                regular << relative(pair.sourceLocalPath());
        }
        QCOMPARE(all, (QStringList{"kinds", "kinds/dangling", "kinds/fifo", "kinds/file", "kinds/link",
                                   "kinds/sub", "kinds/sub/inner"}));
        // kinds/link leads to a regular file and is still left out, as the link itself is looked
        // at.
        QCOMPARE(regular, (QStringList{"kinds/file", "kinds/sub/inner"}));
        QVERIFY(QDir(path(QStringLiteral("kinds"))).removeRecursively());
    }

    // The pairs of a tree come a group at a time while it is read, in the
    // order of the whole analysis, and another thread takes them meanwhile.
    void pairsWhileResolving()
    {
        QStringList found = QFile::decodeName(runFind({m_bigTree})).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::sort(found.begin(), found.end());
        PathAnalyzer analyzer(EntryList(), Entry(), PathAnalyzer::MoveMode);
        // Atomic, as it is counted during resolve(), which runs on the worker thread.
        std::atomic<int> groups{0};
        analyzer.setPairsAdded([&groups] { ++groups; });
        const EntryList list{VFS::ptr()->entry(m_bigTree)};
        std::atomic<bool> resolved{false};
        QThread* worker = QThread::create([&] {
            analyzer.resolve(list, Entry(), PathAnalyzer::MoveMode);
            // Set only after resolve() has returned, so once it is true no more pairs can come.
            resolved = true;
        });
        worker->start();
        QStringList taken;
        PathAnalyzerPair pair;
        for (;;) {
            // Has to be read before the list is emptied. Read afterwards, it could turn true just
            // after takeNext() found nothing, and the pairs added in between would be lost.
            const bool last = resolved;
            // False means that there is nothing at the moment, not that the analysis is over.
            while (analyzer.takeNext(&pair))
                taken.append(pair.sourceLocalPath());
            if (last)
                break;
            QThread::yieldCurrentThread();
        }
        // The worker uses this function's variables by reference, and a QThread must not be
        // deleted while it runs.
        QVERIFY(worker->wait());
        delete worker;
        QCOMPARE(taken, found);
        // With a single group the pairs would have come all at once, at the end of the reading.
        QVERIFY(groups > 1);
        QVERIFY(analyzer.totalSize() > 0);
    }

    // Listing the pairs and adding up the bytes of an unlisted folder are different walks, and
    // each has to heed the request.
    void stopFromAnotherThread_data()
    {
        QTest::addColumn<int>("wholeFolders");
        QTest::newRow("listed") << int(PathAnalyzer::ListEveryFolder);
        QTest::newRow("bare walk") << int(PathAnalyzer::WholeFolderRemovals);
    }

    void stopFromAnotherThread()
    {
        QFETCH(int, wholeFolders);
        PathAnalyzer analyzer(EntryList(), Entry(), PathAnalyzer::MoveMode);
        analyzer.setWholeFolders(PathAnalyzer::WholeFolders(wholeFolders));
        const EntryList list{VFS::ptr()->entry(m_bigTree)};
        QThread* worker = QThread::create(
            [&analyzer, &list] { analyzer.resolve(list, Entry(), PathAnalyzer::MoveMode); });
        worker->start();
        // May arrive before the worker begins, while it reads, or after it is done. An early
        // request isn't lost, as it waits for the next run.
        analyzer.stopResolving();
        QVERIFY(worker->wait());
        delete worker;
        // Either the run took the request and cleared, or it ended first and
        // the request is still pending.
        if (!analyzer.isEmpty())
            QVERIFY(analyzer.hasToStopResolving());
        // Holds in both cases: where the list still had pairs, the question above took the request
        // and cleared them.
        QVERIFY(analyzer.isEmpty());
        // The request is used up, so it can't end a later run by mistake.
        QVERIFY(!analyzer.hasToStopResolving());
    }
};

// A core application is enough: the tests use files, threads and the find program, and no display.
QTEST_GUILESS_MAIN(TestPathAnalyzer)
#include "tst_pathanalyzer.moc"
