// The folder view program of examples/ on the X display: its window lists
// the folder given, names that are no UTF-8 included; started as a user
// starts it, it applies the user's settings file (the sorting of names).

#include "xwindownames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using MarlinTest::windowNames;

// Runs the folder view program as a process of its own and judges it from outside: once by the
// window names the X server reports, once by the lines it prints with --list. The sorting test is
// data driven: a row holds the contents of a settings file and the order expected from it, and the
// same list of names also creates the files. The settings file outlives a row, so it is written or
// removed before the program starts.
class TestFolderView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsTheFolder();
    void sortsAsTheSettingsSay_data();
    void sortsAsTheSettingsSay();
};

void TestFolderView::listsTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray base = QFile::encodeName(QDir(dir.path()).canonicalPath()) + "/a folder";
    QVERIFY(QDir().mkpath(QFile::decodeName(base + "/sub")));
    // With the folder "sub" these make the 4 items of the title. The hyphen after e9 ends the hex
    // escape and cannot continue a UTF-8 sequence, so that byte stays invalid.
    for (const QByteArray& name : {QByteArray("file.txt"), QByteArray("caf\xe9-latin1"),
                                   QByteArray("-leading dash")}) {
        QFile f(QFile::decodeName(base + '/' + name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/examples/folderview/folderview"),
                  {QFile::decodeName(base)});
    QVERIFY(program.waitForStarted());
    const QByteArray title = base + " (4 items)";
    // Each look asks the X server anew; 30 s in all.
    QElapsedTimer clock;
    clock.start();
    bool shown = false;
    while (!shown && clock.elapsed() < 30000) {
        shown = windowNames().contains(title);
        if (!shown)
            QTest::qWait(100);
    }
    // The message comes from a new query and may differ from what the last look saw.
    QVERIFY2(shown, windowNames().constData());
    program.terminate();
    // A QProcess destroyed while its program runs kills it, so the end is awaited here.
    QVERIFY(program.waitForFinished(10000));
}

void TestFolderView::sortsAsTheSettingsSay_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("order");
    // Plain character order: "Z" comes before "a", and "file10" before "file2" because "1" is less
    // than "2".
    QTest::newRow("no settings file")
        << QByteArray() << QStringList{"Zeta", "alpha", "file10", "file2"};
    QTest::newRow("locale sorting")
        << QByteArray("[Global]\nlocaleSorting=true\nnumericSorting=false\n")
        << QStringList{"alpha", "file10", "file2", "Zeta"};
    QTest::newRow("numeric sorting")
        << QByteArray("[Global]\nlocaleSorting=true\nnumericSorting=true\n")
        << QStringList{"alpha", "file2", "file10", "Zeta"};
}

void TestFolderView::sortsAsTheSettingsSay()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, order);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/norvale");
    QVERIFY(QDir().mkpath(config));
    QFile file(config + QStringLiteral("/marlin.conf"));
    if (settings.isEmpty()) {
        // The file may be left from an earlier run; if there is none, remove() fails and that is
        // ignored.
        file.remove();
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settings);
        file.close();
    }
    const QString folder = QDir::homePath() + QStringLiteral("/names");
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : qAsConst(order)) {
        QFile f(folder + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // The list of names needs no window.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    // LC_ALL and LC_COLLATE both take precedence over LANG, so either would override the locale
    // set above.
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_COLLATE"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(MARLIN_TEST_BINARY_DIR "/examples/folderview/folderview"),
                  {QStringLiteral("--list"), folder});
    QVERIFY(program.waitForFinished(120000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The newline after the last name would otherwise add an empty string to the list.
    const QStringList shown = QString::fromUtf8(program.readAllStandardOutput())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(shown, order);
}

QTEST_GUILESS_MAIN(TestFolderView)
#include "tst_folderview.moc"
