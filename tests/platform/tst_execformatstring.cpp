// Field codes of an Exec value: every file name, however odd, is one
// argument (or one part of one), in the vector and in its quoted text.

#include "legacycodec.h"
#include "wrenuidesktopentry.h"

#include <KShell>

#include <QFile>
#include <QTest>

#include <utility>
#include <vector>

class TestExecFormatString : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void expand_data();
    void expand();
    void malformed();
    void urlsBeforeFiles();
    void shellCode_data();
    void shellCode();
    void starts_data();
    void starts();
};

void TestExecFormatString::initTestCase()
{
    // File names that are not UTF-8 keep their bytes, as in the programs.
    Marlin::installLegacyCodec();
}

void TestExecFormatString::expand_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QByteArray>("name");
    // The expected arguments; "N" and "M" stand for the two files.
    QTest::addColumn<QStringList>("expected");

    const std::vector<std::pair<const char*, QByteArray>> names{
        {"blanks", QByteArray(" two  blanks ")},
        {"apostrophe", QByteArray("it's")},
        {"quote", QByteArray("say \"hi\"")},
        {"backslash", QByteArray("a\\b\\")},
        {"command", QByteArray("$(id)")},
        {"backquotes", QByteArray("`id`")},
        {"semicolon", QByteArray("x'; rm -rf ~ #")},
        {"newline", QByteArray("line\nbreak")},
        {"field code", QByteArray("%f")},
        {"leading dash", QByteArray("-rf")},
        {"not UTF-8", QByteArray("caf\xe9 \xff\xfe")},
        {"255 bytes", QByteArray(254, 'n') + "\xe9"},
    };

    const std::vector<std::pair<const char*, QStringList>> templates{
        {"prog %f", {"prog", "N"}},
        {"prog %F", {"prog", "N", "M"}},
        {"prog %u", {"prog", "N"}},
        {"prog %U", {"prog", "N", "M"}},
        {"prog --file=%f", {"prog", "--file=N"}},
        // The quoted list is split as gio splits it: the first name joins
        // the word, the others stand alone.
        {"prog --all=%F", {"prog", "--all=N", "M"}},
        // Each "%f" takes the next file.
        {"prog %f x%fy", {"prog", "N", "xMy"}},
        {"prog %i %c %k %%", {"prog", "--icon", "text-plain", "The App", "/apps/the app.desktop", "%"}},
        {"prog %d %m -x %f", {"prog", "-x", "N"}},
    };
    for (const auto& t : templates) {
        for (const auto& n : names) {
            QTest::addRow("%s | %s", t.first, n.first)
                << QString::fromUtf8(t.first) << n.second << t.second;
        }
    }
}

void TestExecFormatString::expand()
{
    QFETCH(QString, exec);
    QFETCH(QByteArray, name);
    QFETCH(QStringList, expected);
    const QString first = QFile::decodeName("/files/" + name);
    const QString second = QFile::decodeName("/files/2" + name);
    for (QString& arg : expected) {
        if (arg == QLatin1String("N"))
            arg = first;
        else if (arg == QLatin1String("M"))
            arg = second;
        else if (arg == QLatin1String("--file=N"))
            arg = QStringLiteral("--file=") + first;
        else if (arg == QLatin1String("--all=N"))
            arg = QStringLiteral("--all=") + first;
        else if (arg == QLatin1String("xMy"))
            arg = QLatin1Char('x') + second + QLatin1Char('y');
    }
    const auto format = WrenUIDesktopEntry::ExecFormatString(exec)
                            .filePathList({first, second})
                            .urlList({})
                            .listSep(QStringLiteral(" "))
                            .icon(QStringLiteral("text-plain"))
                            .name(QStringLiteral("The App"))
                            .desktopFile(QStringLiteral("/apps/the app.desktop"));
    const QStringList args = format.arguments();
    QCOMPARE(args, expected);
    KShell::Errors error = KShell::NoError;
    QCOMPARE(KShell::splitArgs(format.toString(), KShell::NoOptions, &error), expected);
    QCOMPARE(error, KShell::NoError);
    QCOMPARE(QString(format), format.toString());
    // The bytes of the name come back whole.
    if (exec == QLatin1String("prog %f"))
        QCOMPARE(QFile::encodeName(args.at(1)), QByteArray("/files/" + name));
}

void TestExecFormatString::malformed()
{
    for (const char* exec : {"prog \"%f", "prog 'x", "prog \\"}) {
        const auto format = WrenUIDesktopEntry::ExecFormatString(QString::fromUtf8(exec)).filePath("/a");
        QVERIFY2(format.arguments().isEmpty(), exec);
        QVERIFY2(format.toString().isEmpty(), exec);
    }
}

// URLs fill the URL codes when given; files never take their place then.
void TestExecFormatString::urlsBeforeFiles()
{
    const auto format = WrenUIDesktopEntry::ExecFormatString(QStringLiteral("prog %U -- %F"))
                            .filePathList({QStringLiteral("/a b")})
                            .urlList({QStringLiteral("sftp://h/x y"), QStringLiteral("https://e.org/?a=1;b")});
    QCOMPARE(format.arguments(),
             (QStringList{"prog", "sftp://h/x y", "https://e.org/?a=1;b", "--", "/a b"}));
    // Nothing given: the codes vanish with their words.
    QCOMPARE(WrenUIDesktopEntry::ExecFormatString(QStringLiteral("prog %f %U %i")).arguments(),
             QStringList{"prog"});
}

void TestExecFormatString::shellCode_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("name");
    // Empty: refused.
    QTest::addColumn<QStringList>("expected");
    const QString inject = QStringLiteral("$(touch x)");
    // Inside double quotes gio's quotes stay: the shell of "-c" reads the
    // name as one quoted word.
    QTest::newRow("sh -c, double quotes") << "sh -c \"viewer-sh %f\"" << inject
                                          << QStringList{"sh", "-c", "viewer-sh '/f/$(touch x)'"};
    QTest::newRow("sh -c, double quotes, apostrophe")
        << "sh -c \"viewer-sh %f\"" << "it's" << QStringList{"sh", "-c", "viewer-sh '/f/it'\\''s'"};
    QTest::newRow("bash -lc, list") << "bash -lc \"viewer-sh %F\"" << "a b"
                                    << QStringList{"bash", "-lc", "viewer-sh '/f/a b'"};
    QTest::newRow("not a shell, double quotes") << "viewer \"--file=%f\"" << "a b"
                                                << QStringList{"viewer", "--file='/f/a b'"};
    // A double quote in the name would end the Exec's quotes.
    QTest::newRow("double quote in the name") << "sh -c \"viewer-sh %f\"" << "say \"hi\"" << QStringList();
    // The shell would read the quoted name inside its own double quotes,
    // or in a here-document, where "$(...)" runs.
    QTest::newRow("inside the shell's double quotes")
        << "sh -c \"viewer-sh \\\"%f\\\"\"" << inject << QStringList();
    QTest::newRow("inside the shell's single quotes") << "sh -c \"viewer-sh '%f'\"" << inject << QStringList();
    QTest::newRow("here-document") << "sh -c \"cat <<E\n%f\nE\"" << inject << QStringList();
    // Inside single quotes gio's quotes close the Exec's: the name would
    // stand bare in the script. Only a name without any shell syntax may.
    QTest::newRow("sh -c, single quotes, plain name")
        << "sh -c 'viewer-sh %f'" << "plain.txt" << QStringList{"sh", "-c", "viewer-sh /f/plain.txt"};
    QTest::newRow("sh -c, single quotes") << "sh -c 'viewer-sh %f'" << inject << QStringList();
    QTest::newRow("sh -c, single quotes, blank") << "sh -c 'viewer-sh %f'" << "a b" << QStringList();
    QTest::newRow("env sh -c, bare") << "env A=1 sh -c %f" << inject << QStringList();
    QTest::newRow("sh, script file") << "sh %f" << inject << QStringList{"sh", "/f/$(touch x)"};
    QTest::newRow("sh -c, name as $1") << "sh -c 'viewer-sh \"$1\"' sh %f" << inject
                                       << QStringList{"sh", "-c", "viewer-sh \"$1\"", "sh", "/f/$(touch x)"};
    // A name swallowed by a comment never reaches the program.
    QTest::newRow("comment") << "viewer # %f" << "a" << QStringList();
}

// No name becomes shell code; where gio's quoting keeps it a word of the
// shell's, the arguments are gio's.
void TestExecFormatString::shellCode()
{
    QFETCH(QString, exec);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    const auto format = WrenUIDesktopEntry::ExecFormatString(exec).filePath(QStringLiteral("/f/") + name);
    QCOMPARE(format.arguments(), expected);
    QCOMPARE(format.starts(), expected.isEmpty() ? QList<QStringList>() : QList<QStringList>{expected});
}

void TestExecFormatString::starts_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QList<QStringList>>("expected");
    QTest::newRow("one file per %f") << "v %f" << QList<QStringList>{{"v", "/a"}, {"v", "/b"}};
    QTest::newRow("each %f the next") << "v %f %f" << QList<QStringList>{{"v", "/a", "/b"}};
    QTest::newRow("%u and %f take turns") << "v %u -x %f" << QList<QStringList>{{"v", "/a", "-x", "/b"}};
    QTest::newRow("%F takes all, the next none") << "v %F %F" << QList<QStringList>{{"v", "/a", "/b"}};
    QTest::newRow("no code: one each at the end") << "v -x" << QList<QStringList>{{"v", "-x", "/a"}, {"v", "-x", "/b"}};
    QTest::newRow("only %i: still one each") << "v %i" << QList<QStringList>{{"v", "/a"}, {"v", "/b"}};
    QTest::newRow("%% and a lone % at the end") << "v 50%%f %% %z %"
                                                << QList<QStringList>{{"v", "50%f", "%", "%", "/a"},
                                                                      {"v", "50%f", "%", "%", "/b"}};
    QTest::newRow("an unknown code beyond the basic plane vanishes whole")
        << QString::fromUtf8("v %\xf0\x9f\x98\x80x %f")
        << QList<QStringList>{{"v", "x", "/a"}, {"v", "x", "/b"}};
    QTest::newRow("codes in a newline-separated line")
        << "v\n===\n%f\n===" << QList<QStringList>{{"v", "===", "/a", "==="}, {"v", "===", "/b", "==="}};
}

// The starts as gio launch makes them for two files.
void TestExecFormatString::starts()
{
    QFETCH(QString, exec);
    QFETCH(QList<QStringList>, expected);
    QCOMPARE(WrenUIDesktopEntry::ExecFormatString(exec).filePathList({"/a", "/b"}).starts(), expected);
}

QTEST_GUILESS_MAIN(TestExecFormatString)
#include "tst_execformatstring.moc"
