// The folder view program of examples/ on the X display: its window lists
// the folder given, names that are no UTF-8 included.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestFolderView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void listsTheFolder();
};

namespace {

// The names of the display's windows, as the X server holds them.
QByteArray windowNames()
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(10000))
        return QByteArray();
    return tree.readAllStandardOutput();
}

} // namespace

void TestFolderView::listsTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray base = QFile::encodeName(QDir(dir.path()).canonicalPath()) + "/a folder";
    QVERIFY(QDir().mkpath(QFile::decodeName(base + "/sub")));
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
    QVERIFY2(shown, windowNames().constData());
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
}

QTEST_GUILESS_MAIN(TestFolderView)
#include "tst_folderview.moc"
