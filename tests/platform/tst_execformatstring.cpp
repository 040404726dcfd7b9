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
        {"prog --all=%F", {"prog", "--all=N M"}},
        {"prog '%f' \"x %f\"", {"prog", "N", "x N"}},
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
        else if (arg == QLatin1String("--all=N M"))
            arg = QStringLiteral("--all=") + first + QLatin1Char(' ') + second;
        else if (arg == QLatin1String("x N"))
            arg = QStringLiteral("x ") + first;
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

QTEST_GUILESS_MAIN(TestExecFormatString)
#include "tst_execformatstring.moc"
