/*
 * Checks that MimeRelatedSettings keeps the preferred application folder and the dialog size in
 * the mimeAppsService group of the settings file. Block scopes end one object before the next is
 * made, so a value has to outlive the object that wrote it.
 */
#include "runtime/mimerelatedsettings.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

using namespace Marlin;

class TestMimeRelatedSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void defaults();
    void roundTrip();
    void storedInSettingsFile();
    void keepsOtherGroups();

private:
    // Built here rather than asked from the class, so that the tests also pin down where the file
    // lies.
    QString settingsFilePath() const
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/norvale/marlin.conf");
    }
};

void TestMimeRelatedSettings::init()
{
    // Makes each test start from the defaults. The result is ignored, since remove() returns false
    // when there is no file yet.
    QFile::remove(settingsFilePath());
}

void TestMimeRelatedSettings::defaults()
{
    const MimeRelatedSettings settings;
    QCOMPARE(settings.preferredApplicationPath(), QStringLiteral("/usr/bin"));
    // An invalid size, as a default QSize(-1, -1) is, stands for "none stored".
    QVERIFY(!settings.applicationDialogSize().isValid());
}

void TestMimeRelatedSettings::roundTrip()
{
    {
        MimeRelatedSettings settings;
        settings.setPreferredApplicationPath(QStringLiteral("/opt/tools/bin"));
        settings.setApplicationDialogSize(QSize(640, 480));
        // Seen at once by the object that wrote them.
        QCOMPARE(settings.preferredApplicationPath(), QStringLiteral("/opt/tools/bin"));
    }
    {
        const MimeRelatedSettings settings;
        QCOMPARE(settings.preferredApplicationPath(), QStringLiteral("/opt/tools/bin"));
        QCOMPARE(settings.applicationDialogSize(), QSize(640, 480));
    }
    {
        MimeRelatedSettings settings;
        // Writes the size alone; the folder stored by the first block must still be there
        // afterwards.
        settings.setApplicationDialogSize(QSize(800, 600));
    }
    QCOMPARE(MimeRelatedSettings().applicationDialogSize(), QSize(800, 600));
    QCOMPARE(MimeRelatedSettings().preferredApplicationPath(), QStringLiteral("/opt/tools/bin"));
}

void TestMimeRelatedSettings::storedInSettingsFile()
{
    {
        MimeRelatedSettings settings;
        settings.setPreferredApplicationPath(QStringLiteral("/usr/local/bin"));
        settings.setApplicationDialogSize(QSize(640, 480));
    }
    // What another process reads from the file.
    QVERIFY(QFile::exists(settingsFilePath()));
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("mimeAppsService"));
    QCOMPARE(file.value(QStringLiteral("preferredApplicationPath")).toString(),
             QStringLiteral("/usr/local/bin"));
    // toSize() gives a valid size only if the value was stored as a QSize, not as plain text.
    QCOMPARE(file.value(QStringLiteral("applicationDialogSize")).toSize(), QSize(640, 480));
    file.endGroup();

    // And what it writes is read back.
    file.setValue(QStringLiteral("mimeAppsService/preferredApplicationPath"),
                  QStringLiteral("/srv/apps"));
    // setValue() may keep the change in memory; sync() writes it out before a new object reads.
    file.sync();
    QCOMPARE(MimeRelatedSettings().preferredApplicationPath(), QStringLiteral("/srv/apps"));
}

void TestMimeRelatedSettings::keepsOtherGroups()
{
    {
        QSettings file(settingsFilePath(), QSettings::IniFormat);
        // A key of another group, which must survive when the class writes its own.
        file.setValue(QStringLiteral("Global/serviceLifeTime"), 1234);
    }
    {
        MimeRelatedSettings settings;
        settings.setPreferredApplicationPath(QStringLiteral("/usr/games"));
    }
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Global/serviceLifeTime")).toInt(), 1234);
    QCOMPARE(file.value(QStringLiteral("mimeAppsService/preferredApplicationPath")).toString(),
             QStringLiteral("/usr/games"));
}

QTEST_MAIN(TestMimeRelatedSettings)
#include "tst_mimerelatedsettings.moc"
