// Mount keys of URLs and the part of a URL below its key, and which user
// names and hosts may name a mount folder.

#include "mounting/mountkey.h"

#include <QtTest>

using namespace Marlin;

class TestMountKey : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keys_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("below");
        QTest::newRow("root path") << "ftp://bob@host:2121/pub" << "ftp://bob@host:2121/" << "pub";
        QTest::newRow("deeper path") << "ftp://bob@host:2121/pub/docs" << "ftp://bob@host:2121/"
                                     << "pub/docs";
        QTest::newRow("no path") << "ftp://host" << "ftp://host/" << "";
        QTest::newRow("slash only") << "ftp://host/" << "ftp://host/" << "";
        QTest::newRow("home") << "sftp://bob@host/~/work" << "sftp://bob@host/~/" << "work";
        QTest::newRow("home outside") << "sftp://bob@host/work" << "sftp://bob@host/" << "work";
        QTest::newRow("home alone") << "sftp://bob@host/~" << "sftp://bob@host/~/" << "";
        QTest::newRow("other home") << "sftp://host/~other/x" << "sftp://host/~/" << "";
        QTest::newRow("fragment") << "ftp://host/a#f" << "ftp://host/" << "a#f";
        QTest::newRow("query") << "ftp://host/a?q=1" << "ftp://host?q=1/" << "";
        QTest::newRow("password") << "ftp://bob:secret@host/pub" << "ftp://bob@host/" << "pub";
        QTest::newRow("other user") << "ftp://carol@host/pub" << "ftp://carol@host/" << "pub";
        QTest::newRow("no user") << "ftp://host:21/pub" << "ftp://host:21/" << "pub";
        // Names cross into local paths as their bytes.
        QTest::newRow("percent and blank") << "ftp://host/pub/a%25b%20c" << "ftp://host/"
                                           << "pub/a%b c";
        QTest::newRow("hash in a name") << "ftp://host/a%23b" << "ftp://host/" << "a#b";
        QTest::newRow("non-UTF-8") << "ftp://host/%FF%FEx" << "ftp://host/"
                                   << QFile::decodeName(QByteArray("\xff\xfex"));
    }

    void keys()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, below);
        const QUrl u(url, QUrl::TolerantMode);
        QCOMPARE(mountKeyForUrl(u), key);
        QCOMPARE(pathBelowMountKey(u), below);
    }

    void sharedAndDistinctKeys()
    {
        const auto key = [](const char* url) { return mountKeyForUrl(QUrl(QString::fromLatin1(url))); };
        QCOMPARE(key("ftp://h/pub"), key("ftp://h/pub/docs"));
        QVERIFY(key("sftp://h/~/x") != key("sftp://h/x"));
        QVERIFY(key("ftp://a@h/") != key("ftp://b@h/"));
        QVERIFY(key("ftp://h:21/") != key("ftp://h/"));
        QCOMPARE(key("ftp://bob:one@h/"), key("ftp://bob:two@h/"));
        QVERIFY(!key("ftp://bob:secret@h/").contains(QLatin1String("secret")));
    }

    void nearNameMax()
    {
        const QByteArray name(250, 'n');
        const QUrl url(QStringLiteral("ftp://host/pub/") + QString::fromLatin1(name) + QStringLiteral("%25"));
        QCOMPARE(pathBelowMountKey(url), QStringLiteral("pub/") + QString::fromLatin1(name) + QLatin1Char('%'));
    }

    void safeValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "bob" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("dotted host") << "ftp.example.org" << true;
        QTest::newRow("non-ASCII") << QString::fromUtf8("j\xc3\xb6rg") << true;
        QTest::newRow("leading dash") << "-oallow_other" << false;
        QTest::newRow("inner dash") << "a-b" << true;
        QTest::newRow("comma") << "a,allow_other" << false;
        QTest::newRow("colon") << "a:b" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        QTest::newRow("blank") << "a b" << false;
        QTest::newRow("tab") << "a\tb" << false;
        QTest::newRow("newline") << "a\nb" << false;
        QTest::newRow("control") << QStringLiteral("a\x01") << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        // Names the mount table would give back otherwise.
        QTest::newRow("non-character") << QString::fromUtf8("bob\xef\xbf\xbf") << false;
        QTest::newRow("replacement character") << QString::fromUtf8("b\xef\xbf\xbd") << true;
        QTest::newRow("byte escape") << QFile::decodeName("b\xff") << true;
        QTest::newRow("lone surrogate") << QString(QChar(0xd800)) << false;
    }

    void safeValues()
    {
        QFETCH(QString, value);
        QFETCH(bool, safe);
        QCOMPARE(isSafeMountUrlValue(value, QStringLiteral(",:\\")), safe);
    }
};

QTEST_GUILESS_MAIN(TestMountKey)
#include "tst_mountkey.moc"
