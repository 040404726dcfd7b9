// Reading the realms out of WWW-Authenticate answers.

#include "mounting/httpauthchallenge.h"

#include <QtTest>

using namespace Marlin;

// QtTest runs each test slot once per row of the slot with the same name plus _data, so a new case
// needs only a new row.
class TestHttpAuthChallenge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void cacheRealms_data();
    void cacheRealms();
};

void TestHttpAuthChallenge::parse_data()
{
    QTest::addColumn<QByteArray>("header");
    // "scheme:realm" per challenge.
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("basic") << QByteArray("Basic realm=\"Marlin test\"") << QStringList{"Basic:Marlin test"};
    QTest::newRow("comma in realm, two challenges")
        << QByteArray("Digest realm=\"x, y\", nonce=\"abc\", qop=\"auth\", Basic realm=\"simple\"")
        << QStringList{"Digest:x, y", "Basic:simple"};
    // The backslash escape inside the quotes is undone, so the realm sent as a\"b is expected as
    // a"b. A challenge without a realm leaves nothing after its colon.
    QTest::newRow("joined by newlines")
        << QByteArray("Negotiate\nNTLM\nBasic realm=\"a\\\"b\"")
        << QStringList{"Negotiate:", "NTLM:", "Basic:a\"b"};
    // The escaped quotes in title must not end that string early, and the last realm is a bare
    // token without quotes.
    QTest::newRow("realm not first")
        << QByteArray("Newauth type=1, realm=\"apps\", title=\"Login to \\\"apps\\\"\", Basic realm=simple")
        << QStringList{"Newauth:apps", "Basic:simple"};
    // The trailing == belongs to the token and starts no parameter; the Basic after the comma is
    // still a challenge of its own.
    QTest::newRow("token68") << QByteArray("Bearer abc123==, Basic") << QStringList{"Bearer:", "Basic:"};
    QTest::newRow("blanks around =") << QByteArray("  Basic   realm = \"r\" ") << QStringList{"Basic:r"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
    QTest::newRow("garbage") << QByteArray("=\"\",,, ,=") << QStringList{};
    // An open quote drops the whole challenge: the list is empty, not "Basic:".
    QTest::newRow("unterminated quote") << QByteArray("Basic realm=\"open") << QStringList{};
}

void TestHttpAuthChallenge::parse()
{
    QFETCH(QByteArray, header);
    QFETCH(QStringList, expected);
    QStringList found;
    for (const HttpAuthChallenge& challenge : HttpAuthChallenge::parse(header))
        found << QString::fromLatin1(challenge.scheme + ':' + challenge.realm);
    QCOMPARE(found, expected);
}

void TestHttpAuthChallenge::cacheRealms_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("realm") << QByteArray("Basic realm=\"Marlin test\"") << QStringList{"Marlin test"};
    // Without a realm two keys are expected, in this order: an empty one, then the scheme with a
    // capital letter although the header has none.
    QTest::newRow("no realm, scheme in lower case")
        << QByteArray("basic") << QStringList{QString(), QStringLiteral("Basic")};
    // The bytes c3 a9 are two characters read as Latin-1 and one read as UTF-8, so one realm gives
    // two keys, Latin-1 first.
    QTest::newRow("realm in UTF-8") << QByteArray("Basic realm=\"caf\xc3\xa9\"")
                                    << QStringList{QString::fromLatin1("caf\xc3\xa9"),
                                                   QString::fromUtf8("caf\xc3\xa9")};
}

void TestHttpAuthChallenge::cacheRealms()
{
    QFETCH(QByteArray, header);
    QFETCH(QStringList, expected);
    const QList<HttpAuthChallenge> challenges = HttpAuthChallenge::parse(header);
    // QCOMPARE leaves the slot on failure, so constFirst() is not reached with an empty list.
    QCOMPARE(challenges.size(), 1);
    QCOMPARE(challenges.constFirst().cacheRealms(), expected);
}

QTEST_GUILESS_MAIN(TestHttpAuthChallenge)
#include "tst_httpauthchallenge.moc"
