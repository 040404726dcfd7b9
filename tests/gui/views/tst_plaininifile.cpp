// The plain INI reader and writer against QSettings itself: what one writes
// the other reads back the same, for random texts and bytes of every kind
// that the view-settings files hold.

#include "views/plaininifile_p.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace Marlin;

namespace {

// Characters that the INI syntax gives a meaning to, and others.
QString randomText(QRandomGenerator& random)
{
    // Besides the signs, the letters and digits at the end matter: right after a \x escape they
    // could be taken for more of its hex digits.
    static const QString special = QStringLiteral(" \t\"\\;,=[]%@#\n\r()xX0aF");
    QString text;
    // From 0 to 11 characters, so the empty text comes up too.
    const int size = random.bounded(12);
    for (int i = 0; i < size; ++i) {
        switch (random.bounded(4)) {
        case 0:
            text += special.at(random.bounded(special.size()));
            break;
        case 1:
            text += QChar(ushort(random.bounded(0x20)));
            break;
        case 2:
            text += QChar(ushort(0x20 + random.bounded(0x5f)));
            break;
        default:
            // Stops at 0xd7ff, just below the surrogates: half a pair is no valid character and
            // would not survive encoding.
            text += QChar(ushort(0x7f + random.bounded(0xd800 - 0x7f)));
        }
    }
    // A leading @ also marks typed values such as @ByteArray(...), so plain text that starts with
    // one needs escaping; a purely random @ would rarely land there.
    if (random.bounded(4) == 0)
        text.prepend(QLatin1Char('@'));
    return text;
}

QByteArray randomBytes(QRandomGenerator& random)
{
    // Holds 0 to 23 bytes, left unset here because the loop below fills every one.
    QByteArray bytes(random.bounded(24), Qt::Uninitialized);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Paired by index with the list from randomValues, so order and length must match it. All share
// the group G, which the childGroups checks rely on.
const char* const keys[] = {"G/Enabled", "G/viewMode", "G/tableHeaderState", "G/propertySortName",
                            "G/propertySortOrder"};

QVariantList randomValues(QRandomGenerator& random)
{
    // A braced list is evaluated from left to right, so a seed gives the same values each time.
    // The first int spans the whole range, negative ones included; the last is from -99 to 0.
    return {random.bounded(2) == 1, int(random.generate()), randomBytes(random), randomText(random),
            -random.bounded(100)};
}

// Whether a reader's values, read as the view settings read them, are the
// values written; describes the first difference.
template<typename Reader>
QString differences(const Reader& reader, const QVariantList& values)
{
    // Works for PlainIniFile and QSettings alike. The format keeps bools and ints as plain text,
    // hence the conversions before each comparison.
    const auto value = [&reader](int i) { return reader.value(QLatin1String(keys[i])); };
    if (value(0).toBool() != values.at(0).toBool())
        return QStringLiteral("bool");
    if (value(1).toInt() != values.at(1).toInt() || value(4).toInt() != values.at(4).toInt())
        return QStringLiteral("int");
    if (value(2).toByteArray() != values.at(2).toByteArray())
        return QStringLiteral("bytes");
    if (value(3).toString() != values.at(3).toString())
        return QStringLiteral("text");
    // Empty means no difference, which is what the callers test.
    return QString();
}

} // namespace

class TestPlainIniFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsWhatQSettingsWrites();
    void qsettingsReadsWhatItWrites();
    void lineSyntax_data();
    void lineSyntax();

private:
    // Shared by all the tests, so their file names must not collide.
    QTemporaryDir m_dir;
};

void TestPlainIniFile::readsWhatQSettingsWrites()
{
    // A fixed seed makes a failing round repeatable; the other direction uses another one and so
    // gets other values.
    QRandomGenerator random(42);
    for (int round = 0; round < 300; ++round) {
        const QString path = m_dir.filePath(QStringLiteral("qsettings%1.ini").arg(round));
        const QVariantList values = randomValues(random);
        {
            // The block ends the life of the QSettings, which writes its pending changes to the
            // file before it is read below.
            QSettings s(path, QSettings::IniFormat);
            for (int i = 0; i < values.size(); ++i)
                s.setValue(QLatin1String(keys[i]), values.at(i));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const PlainIniFile file = PlainIniFile::parse(bytes);
        QCOMPARE(file.childGroups(), QStringList{QStringLiteral("G")});
        const QString difference = differences(file, values);
        QVERIFY2(difference.isEmpty(), qPrintable(difference + QLatin1String(" in ") + QString::fromLatin1(bytes)));
    }
}

void TestPlainIniFile::qsettingsReadsWhatItWrites()
{
    QRandomGenerator random(43);
    for (int round = 0; round < 300; ++round) {
        // QSettings keeps what it read of a path; each round has its own.
        const QString path = m_dir.filePath(QStringLiteral("plain%1.ini").arg(round));
        const QVariantList values = randomValues(random);
        PlainIniFile file;
        for (int i = 0; i < values.size(); ++i)
            file.setValue(QLatin1String(keys[i]), values.at(i));
        const QByteArray bytes = file.toBytes();
        {
            // Closed at the end of the block, so that the bytes are on file before QSettings opens
            // it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        QSettings s(path, QSettings::IniFormat);
        // A malformed file shows up in the status, not in what value() returns.
        QCOMPARE(s.status(), QSettings::NoError);
        QCOMPARE(s.childGroups(), QStringList{QStringLiteral("G")});
        const QString difference = differences(s, values);
        QVERIFY2(difference.isEmpty(), qPrintable(difference + QLatin1String(" in ") + QString::fromLatin1(bytes)));
        // And the reader reads its own writing.
        const PlainIniFile again = PlainIniFile::parse(bytes);
        // Both sides are compared as text, so a bool is "true" or "false" and an int its decimal
        // digits.
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(again.value(QLatin1String(keys[i])).toString(), values.at(i).toString());
    }
}

void TestPlainIniFile::lineSyntax_data()
{
    // Hand-made files, for which QSettings gives the expected answer too
    // (none holds a form it would stream).
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    // The line k=1 is skipped for its leading semicolon; the trailing comment is cut off and the
    // space before it trimmed, leaving "2".
    QTest::newRow("comment lines") << QByteArray("; x\n[G]\n;k=1\nk=2 ; trailing\n")
                                   << QStringLiteral("G/k") << QVariant(QStringLiteral("2"));
    // Keys in [General] belong to no group, so the key is "k" and not "General/k".
    QTest::newRow("general section") << QByteArray("[General]\nk=v\n") << QStringLiteral("k")
                                     << QVariant(QStringLiteral("v"));
    // %41 is A and %U0042 is B; the backslash in a key separates groups, giving GA/kB/c.
    QTest::newRow("escaped section")
        << QByteArray("[G%41]\nk%U0042\\c=v\n") << QStringLiteral("GA/kB/c") << QVariant(QStringLiteral("v"));
    // The second [G] continues the first, so 3 replaces 1, while the 0 belongs to H/k.
    QTest::newRow("later key wins") << QByteArray("[G]\nk=1\n[H]\nk=0\n[G]\nk=3\n")
                                    << QStringLiteral("G/k") << QVariant(QStringLiteral("3"));
    // Commas outside quotes split the value and the spaces around the items go; the quoted comma
    // stays, and @@ stands for one @.
    QTest::newRow("list") << QByteArray("[G]\nk = a , \"b ,\",@@c\n") << QStringLiteral("G/k")
                          << QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b ,"),
                                                  QStringLiteral("@c")});
    QTest::newRow("quoted line break") << QByteArray("[G]\nk=\"a\nb\"\n") << QStringLiteral("G/k")
                                       << QVariant(QStringLiteral("a\nb"));
    QTest::newRow("continued line") << QByteArray("[G]\nk=a\\\nb\n") << QStringLiteral("G/k")
                                    << QVariant(QStringLiteral("ab"));
    QTest::newRow("invalid") << QByteArray("[G]\nk=@Invalid()\n") << QStringLiteral("G/k")
                             << QVariant();
    // The \0 escape ends at b, which is no octal digit, so the text has three characters with a
    // null in the middle.
    QTest::newRow("string form") << QByteArray("[G]\nk=@String(a\\0b)\n") << QStringLiteral("G/k")
                                 << QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    // Octal 101 is A and hex 42 is B; hex 10043 keeps only its low 16 bits, 0x43, which is C. The
    // trailing spaces are dropped.
    QTest::newRow("octal and hex") << QByteArray("[G]\nk=\\101\\x42\\x10043  \n")
                                   << QStringLiteral("G/k")
                                   << QVariant(QStringLiteral("AB") + QChar(0x43));
}

void TestPlainIniFile::lineSyntax()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    // The row's name becomes the file name, so it must be unique and hold no slash.
    const QString path = m_dir.filePath(QStringLiteral("%1.ini").arg(QLatin1String(QTest::currentDataTag())));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    const PlainIniFile file = PlainIniFile::parse(content);
    // The "invalid" row expects an invalid QVariant, so the value alone would not show that the
    // key was read.
    QVERIFY(file.contains(key));
    QCOMPARE(file.value(key), value);
    QSettings s(path, QSettings::IniFormat);
    // Holds the expected value itself against QSettings, so a wrong expectation in a row fails
    // too.
    QCOMPARE(s.value(key), value);
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPlainIniFile)
#include "tst_plaininifile.moc"
