// What a file manager asks of a desktop entry: whether it is listed, and
// where a link entry points.

#include "wrenuidesktopentry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestWrenDesktopEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void displayable_data();
    void displayable();
    void urls_data();
    void urls();
    void mimeTypes_data();
    void mimeTypes();

private:
    QString write(const QString& name, const QByteArray& content);
    QTemporaryDir m_dir;
};

QString TestWrenDesktopEntry::write(const QString& name, const QByteArray& content)
{
    const QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(content);
    return path;
}

void TestWrenDesktopEntry::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestWrenDesktopEntry::displayable_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QByteArray>("desktop");
    QTest::addColumn<int>("error");
    const QByteArray app = "Type=Application\nName=App\nExec=true\n";
    QTest::newRow("plain") << app << QByteArray("KDE") << int(WrenUIDesktopEntry::Displayable);
    QTest::newRow("hidden") << QByteArray(app + "Hidden=true\n") << QByteArray()
                            << int(WrenUIDesktopEntry::NotDisplayableHidden);
    QTest::newRow("no display") << QByteArray(app + "NoDisplay=true\n") << QByteArray()
                                << int(WrenUIDesktopEntry::NotDisplayableNoDisplay);
    QTest::newRow("no display false") << QByteArray(app + "NoDisplay=false\n") << QByteArray()
                                      << int(WrenUIDesktopEntry::Displayable);
    QTest::newRow("only elsewhere") << QByteArray(app + "OnlyShowIn=GNOME;\n") << QByteArray("KDE")
                                    << int(WrenUIDesktopEntry::NotDisplayableInDesktop);
    QTest::newRow("only here") << QByteArray(app + "OnlyShowIn=GNOME;Wren;\n") << QByteArray("Wren")
                               << int(WrenUIDesktopEntry::Displayable);
    QTest::newRow("not here") << QByteArray(app + "NotShowIn=Wren;\n") << QByteArray("X:Wren")
                              << int(WrenUIDesktopEntry::NotDisplayableInDesktop);
    // Unlike suitability, a missing TryExec program does not hide an entry.
    QTest::newRow("missing try-exec") << QByteArray(app + "TryExec=/no/such/program\n") << QByteArray()
                                      << int(WrenUIDesktopEntry::Displayable);
}

void TestWrenDesktopEntry::displayable()
{
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, desktop);
    QFETCH(int, error);
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    const WrenUIDesktopEntry entry(write(QStringLiteral("d.desktop"), "[Desktop Entry]\n" + keys));
    QVERIFY(entry.isValid());
    WrenUIDesktopEntry::DisplayableError got = WrenUIDesktopEntry::NotDisplayableInvalid;
    QCOMPARE(entry.isDisplayable(&got), error == WrenUIDesktopEntry::Displayable);
    QCOMPARE(int(got), error);
    QCOMPARE(entry.isDisplayable(), error == WrenUIDesktopEntry::Displayable);

    const WrenUIDesktopEntry invalid(write(QStringLiteral("bad.desktop"), "no group\n"));
    QVERIFY(!invalid.isDisplayable(&got));
    QCOMPARE(got, WrenUIDesktopEntry::NotDisplayableInvalid);
}

void TestWrenDesktopEntry::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("absolute");
    const QString folder = m_dir.path() + QStringLiteral("/links");
    QTest::newRow("absolute path") << "/srv/data/../music" << "/srv/music";
    QTest::newRow("relative path") << "docs/a b.txt" << folder + "/docs/a b.txt";
    QTest::newRow("parent folder") << "../other" << m_dir.path() + "/other";
    QTest::newRow("file URL") << "file:///srv/a%20b" << "/srv/a b";
    QTest::newRow("home") << "~/Music" << QDir::homePath() + "/Music";
    QTest::newRow("web URL") << "https://example.org/x?y=1" << "https://example.org/x?y=1";
    QTest::newRow("place URL") << "marlin:Trash" << "marlin:Trash";
    QTest::newRow("colon after slash") << "dir/a:b" << folder + "/dir/a:b";
    QTest::newRow("percent and blanks kept") << "100% done" << folder + "/100% done";
    QTest::newRow("empty") << "" << "";
}

void TestWrenDesktopEntry::urls()
{
    QFETCH(QString, url);
    QFETCH(QString, absolute);
    const QString path = write(QStringLiteral("links/l.desktop"),
                               "[Desktop Entry]\nType=Link\nName=L\nURL=" + url.toUtf8() + '\n');
    const WrenUIDesktopEntry entry(path);
    QVERIFY(entry.isValid());
    QCOMPARE(entry.getURL(), url);
    QCOMPARE(entry.getAbsoluteURL(), absolute);
}

void TestWrenDesktopEntry::mimeTypes_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("types");
    QTest::newRow("list") << QByteArray("MimeType=text/plain;application/x-c++src;\n")
                          << QStringList{"text/plain", "application/x-c++src"};
    QTest::newRow("no final separator") << QByteArray("MimeType=image/png\n") << QStringList{"image/png"};
    QTest::newRow("empty items") << QByteArray("MimeType=;;a/b; ;\n") << QStringList{"a/b"};
    QTest::newRow("none") << QByteArray() << QStringList();
}

void TestWrenDesktopEntry::mimeTypes()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, types);
    const WrenUIDesktopEntry entry(write(QStringLiteral("m.desktop"),
                                         "[Desktop Entry]\nType=Application\nName=M\n" + value));
    QVERIFY(entry.isValid());
    QCOMPARE(entry.getMimeType(), types);
}

QTEST_GUILESS_MAIN(TestWrenDesktopEntry)
#include "tst_wrendesktopentry.moc"
