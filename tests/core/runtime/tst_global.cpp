/*
 * Checks the process-wide Global object: that it and its settings object each stay one instance,
 * where the settings file lies, and which folders it reports. The expected paths are built from
 * XDG_CONFIG_HOME, XDG_DATA_HOME and the home folder, so both variables must be set for the run.
 */
#include "runtime/global.h"
#include "wrencore.h"

#include <QDir>
#include <QSettings>
#include <QtTest>

using namespace Marlin;

class TestGlobal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void oneObjectOneSettings();
    void settingsFile();
    void dataDir();
    void desktopFamilyFolders();
    void foldersThatAreNotUtf8();
};

void TestGlobal::oneObjectOneSettings()
{
    QCOMPARE(Global::ptr(), Global::ptr());
    QCOMPARE(Global::ptr()->settings(), Global::ptr()->settings());
}

void TestGlobal::settingsFile()
{
    QSettings* settings = Global::ptr()->settings();
    QCOMPARE(settings->fileName(),
             qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/norvale/marlin.conf"));
    settings->setValue(QStringLiteral("Test/key"), 7);
    settings->sync();
    QCOMPARE(QSettings(QStringLiteral("norvale"), QStringLiteral("marlin")).value(QStringLiteral("Test/key")).toInt(), 7);
}

void TestGlobal::dataDir()
{
    QCOMPARE(Global::ptr()->dataDir(), QDir::homePath() + QStringLiteral("/.marlin"));
}

void TestGlobal::desktopFamilyFolders()
{
    Global* g = Global::ptr();
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    QCOMPARE(g->trashTopDirPath(), data + QStringLiteral("/Trash"));
    QCOMPARE(g->startMenuDirPath(), QString::fromStdString(GetWrenDir(WrenStartMenuDir)));
    QCOMPARE(g->toolbarDirPath(), QString::fromStdString(GetWrenDir(WrenToolBarDir)));
    QCOMPARE(g->autostartDirPath(), QString::fromStdString(GetWrenDir(WrenAutostartDir)));
    QCOMPARE(g->tmpDirPath(), QDir::tempPath());
}

void TestGlobal::foldersThatAreNotUtf8()
{
    // A Latin-1 byte in the data folder comes back as the same bytes.
    const QByteArray data = qgetenv("XDG_DATA_HOME") + "/d\xe9ja";
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The folder must follow the variable although an earlier test has already asked for it. The
    // old value is put back before the comparison, because a failing QCOMPARE returns at once and
    // would leave the changed one to later code.
    qputenv("XDG_DATA_HOME", data);
    const QString trash = Global::ptr()->trashTopDirPath();
    qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(QFile::encodeName(trash), data + "/Trash");
}

QTEST_GUILESS_MAIN(TestGlobal)

#include "tst_global.moc"
