// Reading answers of WebDAV servers to the job's own PUT requests: whole,
// and in every split of the bytes as the connection may deliver them.

#include "httpresponseparser.h"

#include <QtTest>

using namespace Marlin;

// The tests push byte strings through feed() and compare the verdict (Complete, NeedMore or
// Failed) with the status, body, keep-alive flag, headers and leftover that the parser holds
// afterwards. Each case uses its own parser, because one object carries its state from one feed()
// to the next. The table runs through answers(), while answers that end with the connection and
// bytes that follow an answer have tests of their own. The macro below lets Result be a column
// type of the table.
Q_DECLARE_METATYPE(HttpResponseParser::Result)

class TestHttpResponseParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void answers_data();
    void answers();
    void untilClose();
    void leftoverKept();
};

// In rows that expect Failed, the status, body and keepAlive columns are fillers: answers()
// compares them for the other results only.
void TestHttpResponseParser::answers_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<HttpResponseParser::Result>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keepAlive");
    const auto complete = HttpResponseParser::Complete;
    const auto failed = HttpResponseParser::Failed;
    const auto more = HttpResponseParser::NeedMore;
    QTest::newRow("201 with length") << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\nhello")
                                     << complete << 201 << QByteArray("hello") << true;
    // A 204 has no body by the HTTP standard, so the blank line ends it although no length is
    // given. The 403 in untilClose() has no length either, yet must wait for the connection to
    // close.
    QTest::newRow("204 without length") << QByteArray("HTTP/1.1 204 No Content\r\nServer: x\r\n\r\n") << complete
                                        << 204 << QByteArray() << true;
    // The 100 is an interim answer: its status is dropped and reading goes on to the 412, whose
    // two bytes are the body.
    QTest::newRow("interim 100 first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 412 Precondition Failed\r\nContent-Length: 2\r\n\r\nno")
        << complete << 412 << QByteArray("no") << true;
    // Chunk sizes are hexadecimal: "3;x=y" announces 3 bytes with the extension ignored, "A"
    // announces 10, and "0" ends the chunks. The body is thus 13 bytes, and the answer is complete
    // after the trailer's blank line.
    QTest::newRow("chunked with extension and trailer")
        << QByteArray("HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\n"
                      "T: v\r\n\r\n")
        << complete << 500 << QByteArray("abc0123456789") << true;
    QTest::newRow("connection close") << QByteArray("HTTP/1.1 201 Created\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")
                                      << complete << 201 << QByteArray() << false;
    QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 201 Created\r\nContent-Length: 0\r\n\r\n") << complete << 201
                              << QByteArray() << false;
    // Three of nine bytes have come, so the answer is unfinished, but status and the partial body
    // can already be read.
    QTest::newRow("short body") << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 9\r\n\r\nabc") << more << 201
                                << QByteArray("abc") << true;
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << failed << 0 << QByteArray() << true;
    QTest::newRow("no status") << QByteArray("HTTP/1.1 abc\r\n\r\n") << failed << 0 << QByteArray() << true;
    QTest::newRow("negative length") << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: -4\r\n\r\n") << failed
                                     << 201 << QByteArray() << true;
    QTest::newRow("bad chunk size") << QByteArray("HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                    << failed << 201 << QByteArray() << true;
    // After the two bytes "ab" a line end has to follow; the "X" there breaks the framing.
    QTest::newRow("chunk without its end") << QByteArray("HTTP/1.1 201 A\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n")
                                           << failed << 201 << QByteArray() << true;
    // This is the largest signed 64-bit number: adding even the two bytes of the line end to it
    // would overflow, so the size has to be refused and not waited for.
    QTest::newRow("huge chunk size") << QByteArray("HTTP/1.1 201 A\r\nTransfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\nab")
                                     << failed << 201 << QByteArray() << true;
}

void TestHttpResponseParser::answers()
{
    QFETCH(QByteArray, input);
    QFETCH(HttpResponseParser::Result, result);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, keepAlive);
    // Whole, and split in two at every place.
    for (int split = input.size(); split >= 0; --split) {
        HttpResponseParser parser;
        // The first round feeds everything at once and the last feeds nothing first. An empty feed
        // must therefore leave the parser waiting, both before the first byte and, for the short
        // body, after the last.
        HttpResponseParser::Result got = parser.feed(input.left(split));
        // A verdict reached on the first part is final, so the rest is not fed.
        if (got == HttpResponseParser::NeedMore)
            got = parser.feed(input.mid(split));
        QCOMPARE(got, result);
        if (result != HttpResponseParser::Failed) {
            QCOMPARE(parser.status(), status);
            QCOMPARE(parser.body(), body);
            QCOMPARE(parser.keepAlive(), keepAlive);
        }
    }
}

void TestHttpResponseParser::untilClose()
{
    HttpResponseParser parser;
    // With neither a length nor chunks, the body runs until the connection ends: feed() keeps
    // asking for more and closed() turns what has come into a complete answer.
    QCOMPARE(parser.feed("HTTP/1.1 403 Forbidden\r\n\r\npart one "), HttpResponseParser::NeedMore);
    QCOMPARE(parser.feed("and two"), HttpResponseParser::NeedMore);
    QCOMPARE(parser.closed(), HttpResponseParser::Complete);
    QCOMPARE(parser.body(), QByteArray("part one and two"));
    // HTTP/1.1 alone would mean keep-alive, but a body ended by closing leaves no connection to
    // use again.
    QVERIFY(!parser.keepAlive());
    // A body of known length cut short is no answer.
    HttpResponseParser cut;
    QCOMPARE(cut.feed("HTTP/1.1 201 Created\r\nContent-Length: 10\r\n\r\nabc"), HttpResponseParser::NeedMore);
    QCOMPARE(cut.closed(), HttpResponseParser::Failed);
}

void TestHttpResponseParser::leftoverKept()
{
    // What follows the answer is not part of it.
    HttpResponseParser parser;
    QCOMPARE(parser.feed("HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 200"), HttpResponseParser::Complete);
    QCOMPARE(parser.leftover(), QByteArray("HTTP/1.1 200"));
    // The 204 had no headers, and the start of the next answer must not add any.
    QCOMPARE(parser.headers().size(), 0);
    HttpResponseParser headers;
    QCOMPARE(headers.feed("HTTP/1.1 201 Created\r\nLocation: /dav/a\r\nContent-Length: 0\r\n\r\n"),
             HttpResponseParser::Complete);
    // The extra parentheses keep the comma of the template arguments from splitting the macro's
    // arguments.
    QCOMPARE(headers.headers().first(), (QPair<QByteArray, QByteArray>("Location", "/dav/a")));
    QCOMPARE(headers.reason(), QByteArray("Created"));
}

QTEST_GUILESS_MAIN(TestHttpResponseParser)
#include "tst_httpresponseparser.moc"
