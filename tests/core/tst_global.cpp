/*
 * Checks that Global is one object with one settings store, and which files and folders it names.
 * Expected paths come from the XDG variables, the home and temporary folders and GetWrenDir().
 * XDG_CONFIG_HOME and XDG_DATA_HOME must be set for the run, since an unset one reads as an empty
 * string and leaves a path that starts at the root.
 */
#include "global.h"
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
    // A separate QSettings, opened by name, must find the value just stored.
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

QTEST_GUILESS_MAIN(TestGlobal)

#include "tst_global.moc"
