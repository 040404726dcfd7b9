/*
 * Checks SmbUrl in both directions through rows of test data. parseAndBuild() gives a text to the
 * constructor and compares what comes out: validity, the parts, the text built back and the
 * canonical name of the host. buildFromParts() starts from an empty text and applies setters in a
 * given order, because the order affects validity. Qt Test runs the slot with the _data suffix
 * first and then the slot of the same name once per row, so column names and types must agree with
 * the QFETCH lines.
 */
#include "smburl.h"
#include "standardpaths.h"

#include <QtTest>

using namespace Marlin;

class TestSmbUrl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseAndBuild_data();
    void parseAndBuild();
    void buildFromParts_data();
    void buildFromParts();
};

// One row per URL: its parts, the URL built back from them, and the
// canonical name of its host. Hosts lie under ".invalid", which never
// resolves, or are "localhost", which the hosts file answers.
void TestSmbUrl::parseAndBuild_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("workgroup");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("tailPath");
    QTest::addColumn<QString>("rebuilt");
    QTest::addColumn<QString>("canonicalHost");

    QTest::newRow("every part") << QStringLiteral("  smb://WORK;alice@files.invalid/docs/a/b.txt \n") << true
                                << QStringLiteral("WORK") << QStringLiteral("files.invalid")
                                << QStringLiteral("docs") << QStringLiteral("a/b.txt")
                                << QStringLiteral("smb://WORK;files.invalid/docs/a/b.txt")
                                << QStringLiteral("files.invalid");
    // Without a path the share and the tail are empty, yet the rebuilt text gains a slash after
    // the host.
    QTest::newRow("host only") << QStringLiteral("smb://files.invalid") << true << QString()
                               << QStringLiteral("files.invalid") << QString() << QString()
                               << QStringLiteral("smb://files.invalid/") << QStringLiteral("files.invalid");
    // The slash after the share leads to an empty tail. The rebuilt text ends in that slash even
    // when the input has none, as the row with the port shows.
    QTest::newRow("share and slash") << QStringLiteral("smb://files.invalid/docs/") << true << QString()
                                     << QStringLiteral("files.invalid") << QStringLiteral("docs") << QString()
                                     << QStringLiteral("smb://files.invalid/docs/")
                                     << QStringLiteral("files.invalid");
    QTest::newRow("scheme alone") << QStringLiteral("smb://") << true << QString() << QString() << QString()
                                  << QString() << QString() << QString();
    // The scheme is compared with regard to case, so this text is refused and the parts stay
    // empty.
    QTest::newRow("capital scheme") << QStringLiteral("SMB://files.invalid/docs") << false << QString() << QString()
                                    << QString() << QString() << QString() << QString();
    QTest::newRow("other scheme") << QStringLiteral("ftp://files.invalid/docs") << false << QString() << QString()
                                  << QString() << QString() << QString() << QString();
    // The port is not split off: "files.invalid:445" as a whole is the host, and
    // toCanonicalHostName() is handed it in that form.
    QTest::newRow("port stays in host") << QStringLiteral("smb://files.invalid:445/docs") << true << QString()
                                        << QStringLiteral("files.invalid:445") << QStringLiteral("docs")
                                        << QString() << QStringLiteral("smb://files.invalid:445/docs/")
                                        << QStringLiteral("files.invalid:445");
    QTest::newRow("user dropped") << QStringLiteral("smb://bob@files.invalid/docs") << true << QString()
                                  << QStringLiteral("files.invalid") << QStringLiteral("docs") << QString()
                                  << QStringLiteral("smb://files.invalid/docs/") << QStringLiteral("files.invalid");
    QTest::newRow("first separators count") << QStringLiteral("smb://a;b;c@d@e.invalid/s") << true
                                            << QStringLiteral("a") << QStringLiteral("d@e.invalid")
                                            << QStringLiteral("s") << QString()
                                            << QStringLiteral("smb://a;d@e.invalid/s/")
                                            << QStringLiteral("d@e.invalid");
    // Workgroup and share are kept and the URL is valid, but without a host there is still no text
    // to build.
    QTest::newRow("workgroup without host") << QStringLiteral("smb://WORK;/docs") << true << QStringLiteral("WORK")
                                            << QString() << QStringLiteral("docs") << QString() << QString()
                                            << QString();
    // Percent escapes, blanks and capitals pass through untouched: the share is "My%20Docs", not
    // "My Docs".
    QTest::newRow("nothing decoded") << QStringLiteral("smb://Files.invalid/My%20Docs/Sub Dir") << true << QString()
                                     << QStringLiteral("Files.invalid") << QStringLiteral("My%20Docs")
                                     << QStringLiteral("Sub Dir")
                                     << QStringLiteral("smb://Files.invalid/My%20Docs/Sub Dir")
                                     << QStringLiteral("Files.invalid");
    // The host stays in Unicode and is not turned into its ASCII "xn--" form, neither in the parts
    // nor in the canonical name.
    QTest::newRow("international host") << QStringLiteral("smb://bücher.invalid/d") << true << QString()
                                        << QStringLiteral("bücher.invalid") << QStringLiteral("d") << QString()
                                        << QStringLiteral("smb://bücher.invalid/d/")
                                        << QStringLiteral("bücher.invalid");
    QTest::newRow("resolvable host") << QStringLiteral("smb://localhost/d") << true << QString()
                                     << QStringLiteral("localhost") << QStringLiteral("d") << QString()
                                     << QStringLiteral("smb://localhost/d/") << QStringLiteral("localhost");
}

void TestSmbUrl::parseAndBuild()
{
    // QString compares a null and an empty text as equal, so an expected QString() accepts either
    // from the getters.
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, workgroup);
    QFETCH(QString, host);
    QFETCH(QString, share);
    QFETCH(QString, tailPath);
    QFETCH(QString, rebuilt);
    QFETCH(QString, canonicalHost);

    // QCOMPARE leaves the function at the first mismatch. Refused texts go through the same
    // comparisons, which proves that their parts are empty as well.
    const SmbUrl url(text);
    QCOMPARE(url.isValid(), valid);
    QCOMPARE(url.workgroup(), workgroup);
    QCOMPARE(url.host(), host);
    QCOMPARE(url.share(), share);
    QCOMPARE(url.tailPath(), tailPath);
    QCOMPARE(url.toString(), rebuilt);
    QCOMPARE(StandardPaths::toCanonicalHostName(url.host()), canonicalHost);
}

// Steps are "field=value", applied in order to a URL made from an empty text.
void TestSmbUrl::buildFromParts_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");

    // Validity is the one left by the last setter, not a judgement of the whole URL: after
    // "share=s" alone it is false, after a further "workgroup=w" it is true, still without a host.
    QTest::newRow("empty text") << QStringList() << false << QString();
    QTest::newRow("host") << QStringList{QStringLiteral("host=h.invalid")} << true
                          << QStringLiteral("smb://h.invalid/");
    QTest::newRow("empty host") << QStringList{QStringLiteral("host=")} << true << QString();
    QTest::newRow("share without host") << QStringList{QStringLiteral("share=s")} << false << QString();
    QTest::newRow("workgroup last decides") << QStringList{QStringLiteral("share=s"), QStringLiteral("workgroup=w")}
                                            << true << QString();
    QTest::newRow("all parts") << QStringList{QStringLiteral("workgroup=w"), QStringLiteral("host=h.invalid"),
                                              QStringLiteral("share=s"), QStringLiteral("tail=a/b")}
                               << true << QStringLiteral("smb://w;h.invalid/s/a/b");
    // A tail needs a share in front of it. Here it makes the URL invalid, and toString() leaves it
    // out.
    QTest::newRow("tail without share") << QStringList{QStringLiteral("host=h.invalid"), QStringLiteral("tail=a")}
                                        << false << QStringLiteral("smb://h.invalid/");
    // The share is kept although it was refused when set, so giving the host afterwards completes
    // the URL.
    QTest::newRow("host after share") << QStringList{QStringLiteral("share=s"), QStringLiteral("host=h.invalid")}
                                      << true << QStringLiteral("smb://h.invalid/s/");
}

void TestSmbUrl::buildFromParts()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, valid);
    QFETCH(QString, text);

    // The braces matter: with round brackets this line would declare a function named url.
    SmbUrl url{QString()};
    for (const QString& step : steps) {
        // Only the first "=" separates, so a value may hold more of them, and "host=" gives an
        // empty value that is still passed to its setter.
        const QString field = step.section(QLatin1Char('='), 0, 0);
        const QString value = step.section(QLatin1Char('='), 1);
        // A field name other than these three is taken as the tail path, so a misspelled step in a
        // row ends up there.
        if (field == QLatin1String("workgroup"))
            url.setWorkgroup(value);
        else if (field == QLatin1String("host"))
            url.setHost(value);
        else if (field == QLatin1String("share"))
            url.setShare(value);
        else
            url.setTailPath(value);
    }
    QCOMPARE(url.isValid(), valid);
    QCOMPARE(url.toString(), text);
}

QTEST_GUILESS_MAIN(TestSmbUrl)
#include "tst_smburl.moc"
