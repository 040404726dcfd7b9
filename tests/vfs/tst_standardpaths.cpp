/*
 * Checks the folder paths of StandardPaths against the environment of the process, and its host
 * name function with texts that cannot be resolved. The folder tests need HOME, XDG_DATA_HOME and
 * XDG_CONFIG_HOME set before the start.
 */
#include "standardpaths.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace Marlin;

// Runs in the test runner's private HOME and XDG folders.
class TestStandardPaths : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folders();
    void foldersAreAskedEachTime();
    void canonicalHostNameOfEmptyText();
};

void TestStandardPaths::folders()
{
    QCOMPARE(StandardPaths::fileSystemRootPath(), QStringLiteral("/"));
    QCOMPARE(StandardPaths::desktopDirPath(), QDir::homePath() + QStringLiteral("/Desktop"));
    QCOMPARE(StandardPaths::documentsDirPath(), QDir::homePath() + QStringLiteral("/Documents"));
    QCOMPARE(StandardPaths::trashDirPath(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files"));
}

void TestStandardPaths::foldersAreAskedEachTime()
{
    const QString before = StandardPaths::documentsDirPath();
    const QString renamed = QDir::homePath() + QStringLiteral("/Dokumente-äö");
    QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
    QVERIFY(dirs.open(QIODevice::WriteOnly));
    // The bytes are UTF-8 for "äö", so a wrong decoding of the file shows up in the comparison
    // with renamed.
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente-\xc3\xa4\xc3\xb6\"\n");
    dirs.close();
    QCOMPARE(StandardPaths::documentsDirPath(), renamed);
    // Removing the file brings the first answer back, which a value cached after the first call
    // would not show.
    QVERIFY(dirs.remove());
    QCOMPARE(StandardPaths::documentsDirPath(), before);
}

void TestStandardPaths::canonicalHostNameOfEmptyText()
{
    QCOMPARE(StandardPaths::toCanonicalHostName(QString()), QString());
    // A name that cannot be resolved comes back unchanged.
    QCOMPARE(StandardPaths::toCanonicalHostName(QStringLiteral("no such host.invalid")),
             QStringLiteral("no such host.invalid"));
}

QTEST_GUILESS_MAIN(TestStandardPaths)
#include "tst_standardpaths.moc"
