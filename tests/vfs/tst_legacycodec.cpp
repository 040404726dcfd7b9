/*
 * Checks the codec that the library installs as Qt's locale codec: valid UTF-8 decodes as usual,
 * and in other input each byte from 80 up becomes one code point from U+10FE00 to U+10FE7F, from
 * which encoding gives the byte back. main runs the suite unless the probe variable is set; then
 * it prints one line on the codecs and exits. initTestCase fetches the codec that the other tests
 * share, and startupInChild runs this same program as a child, since start-up happens once per
 * process.
 */
#include "legacycodec.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Set in the environment of a child run of this program: it reports how the
// library's start-up left the codecs and exits without running the tests.
const char kProbeVariable[] = "MARLIN_TEST_CODEC_PROBE";

// Builds the expected UTF-16 by hand. 0x1F600 becomes the pair D83D DE00, while a value below
// 0x10000 goes in as it is, so that a caller can pass 0xD800 or 0xDC00 to get a lone surrogate.
QString fromUcs4(std::initializer_list<uint> codePoints)
{
    QString s;
    for (uint c : codePoints) {
        if (QChar::requiresSurrogates(c)) {
            s += QChar(QChar::highSurrogate(c));
            s += QChar(QChar::lowSurrogate(c));
        } else {
            s += QChar(ushort(c));
        }
    }
    return s;
}

// The type decides, because the name is UTF-8 for Qt's own codec too. A null codec gives false.
bool isLegacy(const QTextCodec* codec)
{
    return dynamic_cast<const LegacyCodec*>(codec) != nullptr;
}

int probe(int argc, char** argv)
{
    // Qt takes UTF-8 for every locale on this platform, so a locale whose
    // codec is something else is set up by hand.
    if (qgetenv(kProbeVariable) == "latin1")
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    // Read before the application object exists: its constructor runs the library's start-up, and
    // the two pointers are compared to see whether that replaced the codec.
    const QTextCodec* before = QTextCodec::codecForLocale();
    QCoreApplication app(argc, argv);
    const QTextCodec* after = QTextCodec::codecForLocale();
    // startupInChild compares this line word for word, so a change here needs the same change in
    // startupInChild_data. A mib of -1 means that there is no locale codec.
    std::printf("legacyLocale=%d created=%d unchanged=%d mib=%d\n", int(isLegacy(after)),
                int(isLegacy(QTextCodec::codecForMib(LegacyCodec::MibEnum))),
                int(before == after), after ? after->mibEnum() : -1);
    return 0;
}

} // namespace

class TestLegacyCodec : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void identity();
    void vectors_data();
    void vectors();
    void localEightBit();
    void noStateAcrossCalls();
    void randomBytesRoundTrip();
    void randomTextRoundTrip();
    void fileNameRoundTrip();
    void startupInChild_data();
    void startupInChild();

private:
    QTextCodec* m_codec = nullptr;
};

void TestLegacyCodec::initTestCase()
{
    // The library's start-up put it in place under the UTF-8 test locale.
    m_codec = QTextCodec::codecForLocale();
    QVERIFY(isLegacy(m_codec));
}

void TestLegacyCodec::identity()
{
    QCOMPARE(m_codec->name(), QByteArray("UTF-8"));
    QVERIFY(m_codec->aliases().isEmpty());
    QCOMPARE(m_codec->mibEnum(), LegacyCodec::MibEnum);
    // Registered ahead of Qt's own UTF-8 codec, which has the same name.
    QVERIFY(isLegacy(QTextCodec::codecForName("UTF-8")));
}

// Each row pairs bytes with text, and the two flags say in which directions vectors() checks the
// pair; a false flag leaves that direction unchecked. An escaped byte is 0x10FE00 plus the byte
// minus 0x80: C3 gives 0x10FE00 + 0x43 = 0x10FE43.
void TestLegacyCodec::vectors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("decodes"); // bytes decode to text
    QTest::addColumn<bool>("encodes"); // text encodes to bytes

    const auto row = [](const char* name, const QByteArray& bytes, const QString& text,
                        bool decodes, bool encodes) {
        QTest::newRow(name) << bytes << text << decodes << encodes;
    };
    const auto b = [](const char* s) { return QByteArray(s); };

    row("empty", QByteArray(), QString(), true, true);
    row("ascii", b("hello/World 0~"), QStringLiteral("hello/World 0~"), true, true);
    row("two-byte", b("\xC3\xA9"), fromUcs4({0xE9}), true, true);
    row("largest two-byte", b("\xDF\xBF"), fromUcs4({0x7FF}), true, true);
    row("three-byte", b("\xE2\x82\xAC"), fromUcs4({0x20AC}), true, true);
    row("U+FFFD", b("\xEF\xBF\xBD"), fromUcs4({0xFFFD}), true, true);
    row("byte-order mark", b("\xEF\xBB\xBFx"), fromUcs4({0xFEFF, 'x'}), true, true);
    row("four-byte", b("\xF0\x9F\x98\x80"), fromUcs4({0x1F600}), true, true);
    // U+10FFFE and U+10FFFF are non-characters, so this is the last code point that counts as
    // valid.
    row("largest code point", b("\xF4\x8F\xBF\xBD"), fromUcs4({0x10FFFD}), true, true);
    row("NUL", QByteArray("a\0b", 3), fromUcs4({'a', 0, 'b'}), true, true);

    // One fault anywhere escapes every byte, the valid ones before it too.
    row("valid pair then FF", b("\xC3\xA9\xFF"), fromUcs4({0x10FE43, 0x10FE29, 0x10FE7F}), true,
        true);
    // Bytes below 80 stay as they are even when the input is escaped: a, b and z keep their
    // places.
    row("fault in the middle", b("ab\xFFz\xC3\xA9"),
        fromUcs4({'a', 'b', 0x10FE7F, 'z', 0x10FE43, 0x10FE29}), true, true);
    row("lone 80", b("\x80"), fromUcs4({0x10FE00}), true, true);
    // C0 AF is a two-byte spelling of the slash, 2F. It must come out as escapes, or a name could
    // gain a path separator that its bytes do not hold.
    row("overlong", b("\xC0\xAF"), fromUcs4({0x10FE40, 0x10FE2F}), true, true);
    row("overlong three-byte", b("\xE0\x80\xAF"), fromUcs4({0x10FE60, 0x10FE00, 0x10FE2F}), true,
        true);
    row("encoded surrogate", b("\xED\xA0\x80"), fromUcs4({0x10FE6D, 0x10FE20, 0x10FE00}), true,
        true);
    row("non-character FFFE", b("\xEF\xBF\xBE"), fromUcs4({0x10FE6F, 0x10FE3F, 0x10FE3E}), true,
        true);
    row("non-character FDD0", b("\xEF\xB7\x90"), fromUcs4({0x10FE6F, 0x10FE37, 0x10FE10}), true,
        true);
    row("non-character 1FFFF", b("\xF0\x9F\xBF\xBF"),
        fromUcs4({0x10FE70, 0x10FE1F, 0x10FE3F, 0x10FE3F}), true, true);
    row("above U+10FFFF", b("\xF4\x90\x80\x80"),
        fromUcs4({0x10FE74, 0x10FE10, 0x10FE00, 0x10FE00}), true, true);
    row("truncated at end", b("a\xE2\x82"), fromUcs4({'a', 0x10FE62, 0x10FE02}), true, true);
    row("five-byte lead", b("\xF8\x88\x80\x80\x80"),
        fromUcs4({0x10FE78, 0x10FE08, 0x10FE00, 0x10FE00, 0x10FE00}), true, true);

    // The escape code points themselves, validly encoded, decode to those
    // code points, which encode to single bytes.
    row("escape code point encoded", b("\xF4\x8F\xB8\x80"), fromUcs4({0x10FE00}), true, false);
    // Encoding this text gives the single byte FF, not the four bytes here, so such input does not
    // survive a round trip.
    row("last escape code point", b("\xF4\x8F\xB9\xBF"), fromUcs4({0x10FE7F}), true, false);
    row("escape code points to raw bytes", b("\xC3\xFF"), fromUcs4({0x10FE43, 0x10FE7F}), false,
        true);

    // Text that has no byte form.
    row("U+FFFE", b("?"), fromUcs4({0xFFFE}), false, true);
    row("U+FDD0", b("?"), fromUcs4({0xFDD0}), false, true);
    row("U+1FFFF", b("?"), fromUcs4({0x1FFFF}), false, true);
    row("lone low surrogate", b("a?b"), fromUcs4({'a', 0xDC00, 'b'}), false, true);
    row("high surrogate then letter", b("?a"), fromUcs4({0xD800, 'a'}), false, true);
    // The first D83D has no partner and becomes a question mark; the second pairs with DE00 to
    // U+1F600.
    row("two high surrogates", b("?\xF0\x9F\x98\x80"), fromUcs4({0xD83D, 0xD83D, 0xDE00}), false,
        true);
    // Dropped without a question mark, unlike a high surrogate with something after it.
    row("high surrogate at end", b("a"), fromUcs4({'a', 0xD800}), false, true);
}

void TestLegacyCodec::vectors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, decodes);
    QFETCH(bool, encodes);

    if (decodes)
        QCOMPARE(m_codec->toUnicode(bytes), text);
    if (encodes)
        QCOMPARE(m_codec->fromUnicode(text), bytes);
}

// The FF makes the whole name invalid, so C3 A9 must survive as two escapes here. Qt's own UTF-8
// decoding would put U+FFFD for the FF and lose the byte.
void TestLegacyCodec::localEightBit()
{
    // Qt's local 8-bit conversions and its file-name encoding go through it.
    const QByteArray raw("dir/\xC3\xA9\xFF.txt");
    const QString text = QString::fromLocal8Bit(raw);
    QCOMPARE(text.toLocal8Bit(), raw);
    QCOMPARE(QFile::encodeName(QFile::decodeName(raw)), raw);
}

void TestLegacyCodec::noStateAcrossCalls()
{
    // A sequence split between two calls is not joined: each call stands alone.
    QTextDecoder decoder(m_codec);
    // C3 alone is a truncated sequence and becomes an escape at once; a decoder that kept it would
    // give U+E9 after the second call.
    QCOMPARE(decoder.toUnicode(QByteArray("\xC3")), fromUcs4({0x10FE43}));
    QCOMPARE(decoder.toUnicode(QByteArray("\xA9")), fromUcs4({0x10FE29}));
    QVERIFY(!decoder.hasFailure());

    QTextEncoder encoder(m_codec);
    const QString pair = fromUcs4({0x1F600});
    // The high half ends its call and vanishes, and the low half then arrives alone, so text must
    // not be cut inside a pair.
    QCOMPARE(encoder.fromUnicode(pair.left(1)), QByteArray());
    QCOMPARE(encoder.fromUnicode(pair.mid(1)), QByteArray("?"));
    // No byte-order mark is written or skipped.
    QCOMPARE(encoder.fromUnicode(QStringLiteral("a")), QByteArray("a"));
}

void TestLegacyCodec::randomBytesRoundTrip()
{
    QRandomGenerator random(20240611);
    // The prefix ending in B8 covers U+10FE00 to U+10FE3F, the one ending in B9 covers U+10FE40 to
    // U+10FE7F.
    const QByteArray escapedPrefix1("\xF4\x8F\xB8");
    const QByteArray escapedPrefix2("\xF4\x8F\xB9");
    int invalid = 0;
    for (int i = 0; i < 5000; ++i) {
        QByteArray bytes;
        const int length = int(random.bounded(48));
        while (bytes.size() < length) {
            const quint32 pick = random.bounded(10);
            if (pick < 4) {
                bytes += char(random.bounded(256));
            } else if (pick < 6) {
                bytes += char(0x80 + random.bounded(128));
            } else {
                // Valid UTF-8 of a random code point, so that many inputs are
                // valid as a whole or fail late.
                uint c = random.bounded(0x110000u);
                if (c >= 0xD800 && c <= 0xDFFF)
                    c = 0x20AC;
                bytes += QString::fromUcs4(&c, 1).toUtf8();
            }
        }
        // Validly encoded escape code points are the one documented exception.
        if (bytes.contains(escapedPrefix1) || bytes.contains(escapedPrefix2))
            continue;
        const QString text = m_codec->toUnicode(bytes);
        // Qt puts U+FFFD where the codec puts escapes, so text that differs from Qt's decoding
        // counts as having taken the escaping path.
        if (text != QString::fromUtf8(bytes))
            ++invalid;
        QCOMPARE(m_codec->fromUnicode(text), bytes);
    }
    // Both decoding paths were exercised.
    QVERIFY(invalid > 1000);
    QVERIFY(invalid < 4900);
}

void TestLegacyCodec::randomTextRoundTrip()
{
    // Text without non-characters, lone surrogates or escape code points
    // encodes to valid UTF-8 and decodes back unchanged.
    QRandomGenerator random(7);
    for (int i = 0; i < 3000; ++i) {
        QVector<uint> codePoints;
        const int length = int(random.bounded(24));
        while (codePoints.size() < length) {
            // Half of the picks are drawn from below 0x800, where a code point takes one or two
            // bytes; over the full range only one in 544 would fall there.
            const uint c = random.bounded(2) ? random.bounded(0x800u) : random.bounded(0x110000u);
            // U+FDD0 to U+FDEF, and the last two code points of each plane: the mask clears the
            // plane and bit 0, so 0x1FFFE and 0x1FFFF both give 0xFFFE.
            const bool nonCharacter = c > 0xFDCF && (c <= 0xFDEF || (c & 0xFFFE) == 0xFFFE);
            if ((c >= 0xD800 && c <= 0xDFFF) || nonCharacter || (c >= 0x10FE00 && c <= 0x10FE7F))
                continue;
            codePoints.append(c);
        }
        const QString text = QString::fromUcs4(codePoints.constData(), codePoints.size());
        const QByteArray bytes = m_codec->fromUnicode(text);
        QCOMPARE(bytes, text.toUtf8());
        QCOMPARE(m_codec->toUnicode(bytes), text);
    }
}

void TestLegacyCodec::fileNameRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rawName("\xC3\xA9\xFF", 3);
    const QByteArray rawPath = QFile::encodeName(dir.path()) + '/' + rawName;
    // Created through the system call, so that the bytes of the name on disk do not pass through
    // the codec under test.
    const int fd = ::open(rawPath.constData(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "content", 7), ssize_t(7));
    ::close(fd);

    const QStringList names = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(names.size(), 1);
    QCOMPARE(QFile::encodeName(names.first()), rawName);

    // Folder listings read through QDirIterator with these filters.
    QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System
                                    | QDir::NoDotAndDotDot);
    QVERIFY(it.hasNext());
    QCOMPARE(QFile::encodeName(it.next()), rawPath);
    QVERIFY(it.fileInfo().isFile());
    QVERIFY(!it.hasNext());

    QFile file(QDir(dir.path()).filePath(names.first()));
    QVERIFY(file.exists());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("content"));
}

void TestLegacyCodec::startupInChild_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("expected");

    // Start-up replaces the codec, so the pointers differ; -106 is LegacyCodec's own number. In
    // the rows below, 106 and 4 are the registered numbers of UTF-8 and ISO-8859-1.
    QTest::newRow("UTF-8 locale") << QStringList{QStringLiteral("MARLIN_TEST_CODEC_PROBE=1")}
                                  << "legacyLocale=1 created=1 unchanged=0 mib=-106";
    QTest::newRow("switched off by an empty variable")
        << QStringList{QStringLiteral("MARLIN_TEST_CODEC_PROBE=1"),
                       QStringLiteral("MARLIN_NO_LEGACY_CODEC=")}
        << "legacyLocale=0 created=0 unchanged=1 mib=106";
    // The codec is created but the locale's own codec stays.
    QTest::newRow("locale codec not UTF-8")
        << QStringList{QStringLiteral("MARLIN_TEST_CODEC_PROBE=latin1")}
        << "legacyLocale=0 created=1 unchanged=1 mib=4";
}

void TestLegacyCodec::startupInChild()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, expected);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A value inherited from the caller would switch the codec off in rows that expect it.
    env.remove(QStringLiteral("MARLIN_NO_LEGACY_CODEC"));
    for (const QString& item : environment) {
        const int eq = item.indexOf(QLatin1Char('='));
        env.insert(item.left(eq), item.mid(eq + 1));
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Only standard output counts, so warnings on standard error do not disturb the match;
    // trimmed() drops the line feed.
    QCOMPARE(QString::fromLatin1(child.readAllStandardOutput()).trimmed(), expected);
}

int main(int argc, char** argv)
{
    // Tested before an application object exists, because probe() has to see the codec from before
    // start-up. Even an empty value selects the probe.
    if (qEnvironmentVariableIsSet(kProbeVariable))
        return probe(argc, argv);
    QCoreApplication app(argc, argv);
    TestLegacyCodec test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_legacycodec.moc"
