// Resolution of texts and entries by the VFS object, on a folder tree made
// for the test. The process has no session bus: the places tree has only its
// fixed places.

#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Marlin;

class TestVfsResolution : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void resolve_data();
    void resolve();

private:
    QString expand(QString text) const;
    QString describe(const Entry& entry) const;
    QString run(const QString& op, const QString& input) const;

    QTemporaryDir m_dir;
    QString m_tree;
    QString m_home;
};

void TestVfsResolution::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_tree = QDir(m_dir.path()).canonicalPath();
    m_home = QDir::homePath();

    QDir tree(m_tree);
    QVERIFY(tree.mkpath(QStringLiteral("dir/sub")));
    QVERIFY(tree.mkpath(QStringLiteral("backup.zip")));
    for (const char* name : {"dir/file.txt", "a.zip"}) {
        QFile file(tree.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(tree.filePath(QStringLiteral("dir")), tree.filePath(QStringLiteral("linkdir"))));
    QVERIFY(QFile::link(tree.filePath(QStringLiteral("dir/file.txt")),
                        tree.filePath(QStringLiteral("linkfile"))));
    QVERIFY(QFile::link(tree.filePath(QStringLiteral("a.zip")), tree.filePath(QStringLiteral("link.zip"))));
    QVERIFY(QFile::link(tree.filePath(QStringLiteral("missing")),
                        tree.filePath(QStringLiteral("broken"))));
    QVERIFY(QDir(m_home).mkpath(QStringLiteral("docs")));
    QVERIFY(QDir::setCurrent(m_tree));

    // No session bus here: one critical line, then every service answer is empty.
    QTest::ignoreMessage(QtCriticalMsg,
                         "can't connect to DBus service kavolinux.marlin.vfs, perhaps usage "
                         "'dbus-launch <program>' can solve this problem");
    QVERIFY(VFS::ptr());
}

// ${T} is the test's folder tree, ${H} the home folder, ${TCHAIN} every
// ancestor folder of ${T} from the top, as pathEntryList lists them.
QString TestVfsResolution::expand(QString text) const
{
    QStringList chain;
    const QStringList parts = m_tree.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString prefix;
    for (const QString& part : parts) {
        prefix += QLatin1Char('/') + part;
        chain.append(prefix);
    }
    text.replace(QLatin1String("${TCHAIN}"), chain.join(QLatin1String(" > ")));
    text.replace(QLatin1String("${TTOP}"), chain.constFirst());
    text.replace(QLatin1String("${T}"), m_tree);
    text.replace(QLatin1String("${H}"), m_home);
    return text;
}

QString TestVfsResolution::describe(const Entry& entry) const
{
    return QStringLiteral("%1 #%2 @%3").arg(entry.path()).arg(entry.type()).arg(entry.localPath());
}

QString TestVfsResolution::run(const QString& op, const QString& input) const
{
    VFS* vfs = VFS::ptr();
    const auto paths = [](const EntryList& list) { return list.paths().join(QLatin1String(" > ")); };
    if (op == QLatin1String("entry"))
        return describe(vfs->entry(input));
    if (op == QLatin1String("normalizePath"))
        return vfs->normalizePath(input);
    if (op == QLatin1String("parent"))
        return describe(vfs->parent(vfs->entry(input)));
    if (op == QLatin1String("pathEntryList"))
        return paths(vfs->pathEntryList(vfs->entry(input)));
    if (op == QLatin1String("history"))
        return vfs->exploreParentPlacesHistory(input).join(QLatin1String(" > "));
    if (op == QLatin1String("historyBelowComputer"))
        return vfs->exploreParentPlacesHistory(input, vfs->computerEntry()).join(QLatin1String(" > "));
    if (op == QLatin1String("placeRelated"))
        return describe(vfs->placeRelatedEntry(vfs->entry(input)));
    if (op == QLatin1String("child")) {
        const QStringList args = input.split(QLatin1Char('|'));
        return describe(vfs->child(vfs->entry(args.at(0)), args.at(1)));
    }
    if (op == QLatin1String("filterPath"))
        return VFS::filterPath(input);
    if (op == QLatin1String("filterEntry"))
        return describe(vfs->entry(VFS::filterPath(input)));
    if (op == QLatin1String("parentDirPath"))
        return VFS::parentDirPath(input);
    if (op == QLatin1String("exists"))
        return vfs->isEntryExists(vfs->entry(input)) ? QStringLiteral("true") : QStringLiteral("false");
    if (op == QLatin1String("localPath"))
        return vfs->localPath(input);
    return QStringLiteral("unknown operation ") + op;
}

void TestVfsResolution::resolve_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    const auto row = [](const char* name, const char* op, const QString& input, const char* expected) {
        QTest::newRow(name) << QString::fromLatin1(op) << input << QString::fromLatin1(expected);
    };

    // entry: "path #type @localPath()".
    row("folder", "entry", "${T}/dir", "${T}/dir #10001 @${T}/dir");
    row("doubled slashes and dots", "entry", "${T}//dir/./sub/", "${T}/dir/sub #10001 @${T}/dir/sub");
    row("dot-dot", "entry", "${T}/dir/sub/..", "${T}/dir #10001 @${T}/dir");
    row("file", "entry", "${T}/dir/file.txt", "${T}/dir/file.txt #10000 @${T}/dir/file.txt");
    // Cut at the NUL it would be the file above.
    row("name with a NUL", "entry", "${T}/dir/file.txt" + QChar(0) + "x", " #0 @");
    row("folder with a NUL", "entry", "${T}/dir" + QChar(0) + "/file.txt", " #0 @");
    row("link to folder", "entry", "${T}/linkdir", "${T}/linkdir #10004 @${T}/linkdir");
    row("link to file", "entry", "${T}/linkfile", "${T}/linkfile #10003 @${T}/linkfile");
    row("broken link", "entry", "${T}/broken", "${T}/broken #10002 @${T}/broken");
    row("archive", "entry", "${T}/a.zip", "${T}/a.zip #10005 @${T}/a.zip");
    row("link to archive", "entry", "${T}/link.zip", "${T}/link.zip #10006 @${T}/link.zip");
    row("folder with an archive name", "entry", "${T}/backup.zip", "${T}/backup.zip #0 @${T}/backup.zip");
    row("missing", "entry", "${T}/missing", "${T}/missing #0 @${T}/missing");
    row("current folder", "entry", ".", "${T} #10001 @${T}");
    row("dot slash", "entry", "./dir", "${T}/dir #10001 @${T}/dir");
    row("relative", "entry", "dir/sub", "${T}/dir/sub #10001 @${T}/dir/sub");
    row("Home place", "entry", "Home", "Home #2001 @${H}");
    row("below Home", "entry", "Home/docs", "Home/docs #10001 @${H}/docs");
    row("slash", "entry", "/", "File System #2000 @/");
    row("empty", "entry", "", " #0 @");
    row("Computer and File System prefix", "entry", "Computer/File System${T}/dir",
        "${T}/dir #10001 @${T}/dir");
    row("File System prefix", "entry", "File System${T}/dir", "${T}/dir #10001 @${T}/dir");
    row("marlin keyword", "entry", "marlin:Computer", "Computer #1001 @");
    row("marlin Favorites", "entry", "marlin:Favorites", "Favorites #1004 @");
    row("marlin Favourites", "entry", "marlin:Favourites", "Favorites #1004 @");
    row("marlin keyword in lower case", "entry", "marlin:favorites", " #0 @");
    row("marlin place path", "entry", "marlin:Network resources", "Network resources #1011 @");
    row("marlin Network", "entry", "marlin:Network", "Network #1002 @");
    row("marlin network place", "entry", "marlin:Network/Some place/dir",
        "marlin:Network/Some place/dir #30100 @");
    row("file URL", "entry", "file://${T}/dir", "${T}/dir #10001 @${T}/dir");
    // A file on another host has no local path here.
    row("file URL with host", "entry", "file://host/tmp/x", "file://host/tmp/x #30000 @");
    row("local path of a file URL", "localPath", "file://${T}/dir", "${T}/dir");
    row("file URL of localhost", "entry", "file://localhost${T}/dir", "${T}/dir #10001 @${T}/dir");
    row("file URL with a NUL", "entry", "file://${T}/dir%00x", " #0 @");
    row("mail address", "entry", "mailto:someone@example.org", "mailto:someone@example.org #30000 @");
    row("smb URL", "entry", "smb://srv/data", "smb://srv/data #30100 @");
    row("sftp URL", "entry", "sftp://user@host/dir", "sftp://user@host/dir #30100 @");
    row("password left out", "entry", "ftp://user:secret@host/dir", "ftp://user@host/dir #30100 @");
    row("davs URL", "entry", "davs://host/x", "davs://host/x #30100 @");
    row("webdavs URL", "entry", "webdavs://host/x", "webdavs://host/x #30100 @");
    row("help URL", "entry", "qthelp://org.example/doc", "qthelp://org.example/doc #30000 @");
    row("backslash share", "filterEntry", "\\\\srv\\data", "smb://srv/data #30100 @");

    row("normalize dots", "normalizePath", "/usr/./lib//x/..", "/usr/lib");
    row("normalize slash", "normalizePath", "/", "/");
    row("normalize to the root", "normalizePath", "/a/..", "File System");
    row("normalize below the root", "normalizePath", "/a/../b", "File System/b");
    row("normalize above the root", "normalizePath", "/..", "");
    row("normalize URL", "normalizePath", "smb://host/share/../x", "smb://host/share/../x");
    row("normalize place dot-dot", "normalizePath", "Home/..", "Computer");
    row("normalize place prefix", "normalizePath", "Computer/File System/usr", "/usr");

    row("parent of a file", "parent", "${T}/dir/file.txt", "${T}/dir #10001 @${T}/dir");
    row("parent of an archive", "parent", "${T}/a.zip", "${T} #10001 @${T}");
    row("parent of a top folder", "parent", "${TTOP}", "File System #2000 @/");
    row("parent of File System", "parent", "/", "Computer #1001 @");
    row("parent of Computer", "parent", "marlin:Computer", "_ #1000 @");
    row("parent of the root", "parent", "_", " #0 @");
    row("parent below Home", "parent", "Home/docs", "Home #2001 @${H}");
    row("parent folder missing", "parent", "${T}/missing/x", " #0 @");

    row("path list", "pathEntryList", "${T}/dir", "_ > Computer > File System > ${TCHAIN} > ${T}/dir");
    row("path list of nothing", "pathEntryList", "", "");
    row("history", "history", "/usr/lib", "Computer > File System");
    row("history below Computer", "historyBelowComputer", "/usr/lib", "File System");

    row("place-related below Home", "placeRelated", "${H}/docs", "Home/docs #10001 @${H}/docs");
    row("place-related outside places", "placeRelated", "${T}/dir", "${T}/dir #10001 @${T}/dir");

    row("child of File System", "child", "/|etc", "/etc #10001 @/etc");
    row("child of Home", "child", "Home|docs", "Home/docs #10001 @${H}/docs");
    row("child of a file", "child", "${T}/dir/file.txt|x", " #0 @");
    row("child of Computer", "child", "marlin:Computer|x", " #0 @");

    row("filter backslashes", "filterPath", "\\\\srv\\data", "smb://srv/data");
    row("filter path", "filterPath", "/srv/data", "/srv/data");
    row("parent dir of a top path", "parentDirPath", "/a", "/");
    row("parent dir with trailing slash", "parentDirPath", "a/b/", "a/b");
    row("parent dir of a name", "parentDirPath", "a", "");
    row("parent dir", "parentDirPath", "/a/b", "/a");

    row("mail address exists", "exists", "mailto:someone@example.org", "true");
    row("missing file exists", "exists", "${T}/missing", "false");
    row("place exists", "exists", "Home", "true");
    row("local path of a place path", "localPath", "Home/docs", "${H}/docs");
    row("local path of a network URL", "localPath", "ftp://host/x", "");
}

void TestVfsResolution::resolve()
{
    QFETCH(QString, op);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(run(op, expand(input)), expand(expected));
}

QTEST_GUILESS_MAIN(TestVfsResolution)
#include "tst_vfsresolution.moc"
