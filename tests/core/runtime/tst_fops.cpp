/*
 * Checks the FOps client against a fake D-Bus service: what a request sends, and what comes back
 * once the service reports a result. A table holds the request kinds with the message expected for
 * each and the type and arguments its result must carry. The tests send a request, read the calls
 * the fake recorded, then let the fake broadcast a result under the returned stamp and watch the
 * client's signal with a spy. Entries are compared as text, in the form the bus arguments are
 * rendered. One FOps object serves the whole run, so the test that releases it comes last.
 */
#include "entryfactory_p.h"
#include "fakeservicecontrol.h"
#include "runtime/fops.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include <unistd.h>

using namespace Marlin;
using MarlinTest::RecordedCall;

namespace {

// Used for both directions: requests must be addressed to this interface, and the fake broadcasts
// its results from it.
const QString fileOperation = QStringLiteral("kavolinux.FileManager.FileOperation");

Entry file(const QString& path)
{
    // The path fills both string fields, which lets text() rebuild them from path() alone.
    return EntryFactory::make(path, path, Entry::FileType);
}

Entry dir(const QString& path)
{
    return EntryFactory::make(path, path, Entry::DirType);
}

// How the entries above look on the bus, as dbusText() renders them.
QString text(const Entry& entry)
{
    // The path appears twice because file() and dir() use it for both strings. For /a/first this
    // gives (/a/first, /a/first, N), where N is the numeric type.
    return QStringLiteral("(%1, %1, %2)").arg(entry.path()).arg(entry.type());
}

// Joins the entries in list order, as in [(..), (..)]; an empty list gives [].
QString text(const EntryList& entries)
{
    QStringList items;
    for (const Entry& entry : entries)
        items.append(text(entry));
    return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}

// Turns remembered arguments into one comparable line. QVariantMap iterates in ascending key
// order, so expected strings must name their keys alphabetically, whatever order the client
// inserted them in. An empty map gives an empty string, which compares equal to the QString() used
// in requests().
QString text(const QVariantMap& args)
{
    QStringList items;
    for (auto it = args.begin(); it != args.end(); ++it) {
        const QVariant& value = it.value();
        // Serves plain values such as a title or path; entries and entry lists are recognised by
        // metatype id and rendered by the overloads above.
        QString shown = value.toString();
        if (value.userType() == qMetaTypeId<Entry>())
            shown = text(value.value<Entry>());
        else if (value.userType() == qMetaTypeId<EntryList>())
            shown = text(value.value<EntryList>());
        items.append(it.key() + QLatin1String(": ") + shown);
    }
    return items.join(QLatin1String("; "));
}

// One file and one directory, so that a mixed list with two different type values crosses the bus.
// At namespace scope these constants can be used by the lambdas in requests() without a capture.
const EntryList sources = QVector<Entry>{file(QStringLiteral("/home/u/a.txt")),
                                          dir(QStringLiteral("/home/u/b"))};
const Entry target = dir(QStringLiteral("/home/u/target"));
const Entry single = file(QStringLiteral("/home/u/new file"));

// A row of the table in requests(), filled by position: the order of the members must match the
// brace lists there.
struct Request
{
    // What the client was asked.
    std::function<FOpId(FOps*)> send;
    // What the service must get after the stamp.
    QString signature;
    // Leaves the stamp out, whereas signature counts it as the leading "s". For cleanTrash the
    // signature is therefore "s" and this list is empty.
    QStringList arguments;
    // What the result must carry.
    FOps::OperationType type;
    // Rendered by text(QVariantMap); empty when the result must carry no arguments.
    QString args;
};

// The key does several jobs: it is the D-Bus method name, the start of the stamp and the name of
// the test row. A new request needs the exact method name here.
QMap<QString, Request> requests()
{
    const QString sourcesText = text(sources);
    const QString targetText = text(target);
    const QString singleText = text(single);
    // Shared by the requests that must remember both lists; destination precedes sources because
    // the map is sorted by key.
    const QString keptSources = QStringLiteral("destination: ") + targetText
                                + QStringLiteral("; sources: ") + sourcesText;
    // Reading a signature, with copy as the example: "s" is the stamp, "a(ssi)" the source list
    // and "(ssi)" the target. Rows with UnknownOperation expect nothing to be remembered, while
    // rename, makeDir and a few others expect a type but no arguments.
    return {
        {QStringLiteral("copy"),
         {[](FOps* f) { return f->copy(sources, target); }, QStringLiteral("sa(ssi)(ssi)"),
          {sourcesText, targetText}, FOps::CopyOperation, keptSources}},
        {QStringLiteral("move"),
         {[](FOps* f) { return f->move(sources, target); }, QStringLiteral("sa(ssi)(ssi)"),
          {sourcesText, targetText}, FOps::MoveOperation, keptSources}},
        {QStringLiteral("rename"),
         {[](FOps* f) { return f->rename(single, target); }, QStringLiteral("s(ssi)(ssi)"),
          {singleText, targetText}, FOps::RenameOperation, QString()}},
        {QStringLiteral("trash"),
         {[](FOps* f) { return f->trash(sources, true); }, QStringLiteral("sa(ssi)b"),
          {sourcesText, QStringLiteral("true")}, FOps::TrashOperation,
          QStringLiteral("sources: ") + sourcesText}},
        {QStringLiteral("restore"),
         {[](FOps* f) { return f->restore(sources); }, QStringLiteral("sa(ssi)"), {sourcesText},
          FOps::RestoreOperation, QStringLiteral("sources: ") + sourcesText}},
        {QStringLiteral("remove"),
         {[](FOps* f) { return f->remove(sources, false); }, QStringLiteral("sa(ssi)b"),
          {sourcesText, QStringLiteral("false")}, FOps::UnknownOperation, QString()}},
        {QStringLiteral("cleanTrash"),
         {[](FOps* f) { return f->cleanTrash(); }, QStringLiteral("s"), {},
          FOps::UnknownOperation, QString()}},
        {QStringLiteral("makeDir"),
         {[](FOps* f) { return f->makeDir(single); }, QStringLiteral("s(ssi)"), {singleText},
          FOps::MakeDirOperation, QString()}},
        {QStringLiteral("makeFile"),
         {[](FOps* f) { return f->makeFile(single); }, QStringLiteral("s(ssi)"), {singleText},
          FOps::MakeFileOperation, QString()}},
        {QStringLiteral("makeShortcut"),
         {[](FOps* f) { return f->makeShortcut(single); }, QStringLiteral("s(ssi)"),
          {singleText}, FOps::MakeShortcutOperation, QString()}},
        {QStringLiteral("makeShortcuts"),
         {[](FOps* f) { return f->makeShortcuts(sources, target); },
          QStringLiteral("sa(ssi)(ssi)"), {sourcesText, targetText},
          FOps::MakeShortcutsOperation, keptSources}},
        {QStringLiteral("makeFromTemplate"),
         {[](FOps* f) { return f->makeFromTemplate(single, QStringLiteral("/t/Text.txt")); },
          QStringLiteral("s(ssi)s"), {singleText, QStringLiteral("/t/Text.txt")},
          FOps::MakeFromTemplateOperation, QStringLiteral("templatePath: /t/Text.txt")}},
        {QStringLiteral("makeTitledShortcut"),
         {[](FOps* f) {
              // Sent as url, title, destination, but expected back as destination, title, url,
              // again because of the sorted map.
              return f->makeTitledShortcut(QStringLiteral("https://example.org/"),
                                           QStringLiteral("Example"), target);
          },
          QStringLiteral("sss(ssi)"),
          {QStringLiteral("https://example.org/"), QStringLiteral("Example"), targetText},
          FOps::MakeTitledShortcutOperation,
          QStringLiteral("destination: ") + targetText
              + QStringLiteral("; title: Example; url: https://example.org/")}},
        {QStringLiteral("removeFromDavs"),
         {[](FOps* f) { return f->removeFromDavs(target, sources, true); },
          QStringLiteral("s(ssi)a(ssi)b"), {targetText, sourcesText, QStringLiteral("true")},
          FOps::UnknownOperation, QString()}},
        {QStringLiteral("uploadToDavs"),
         {[](FOps* f) { return f->uploadToDavs(sources, target); },
          QStringLiteral("sa(ssi)(ssi)"), {sourcesText, targetText}, FOps::UnknownOperation,
          QString()}},
    };
}

} // namespace

// Qt Test runs the slots in declaration order, with initTestCase() first and init() before each
// test and each data row. The order matters here since the tests share one FOps object and one
// fake.
class TestFOps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void nullStamp();
    void stampForm();
    void stampsDiffer();
    void requestMessage_data();
    void requestMessage();
    void sameKindSameSecond();
    void foreignStamp();
    void resultPassedOn();
    void onlyTheServiceReports();
    void operationProgress_data();
    void operationProgress();
    // Must stay last: it drops the interfaces, and initTestCase() does not run again to check
    // them.
    void afterRelease();

private:
    // Asks the fake to broadcast a result.
    bool finish(const QString& stamp, int result, const EntryList& entries = EntryList());

    // Constructed with the test object, hence after the application object and before
    // initTestCase() makes the first call to FOps::ptr().
    MarlinTest::FakeServiceControl m_fake{QStringLiteral("kavolinux.marlin.fops")};
};

// Several calls to ptr() must yield one object and a single capture() call. This can only be
// checked here, since init() clears the record before the first test.
void TestFOps::initTestCase()
{
    QVERIFY(FOps::ptr());
    QVERIFY(FOps::ptr()->isAvailable());
    QCOMPARE(FOps::ptr(), FOps::ptr());
    const QList<RecordedCall> captures = m_fake.calls(QStringLiteral("capture"));
    QCOMPARE(captures.size(), 1);
    QCOMPARE(captures.at(0).message(), QStringLiteral("/ kavolinux.FileManager.Service.capture()"));
}

// Empties the record so that tests can demand exact call counts, and drops prepared answers so
// that a reply or error set for one operationProgress row does not reach the next.
void TestFOps::init()
{
    QVERIFY(m_fake.clearCalls());
    QVERIFY(m_fake.clearAnswers());
}

// The signal travels over the bus, so a true return does not mean the client has seen it; callers
// still have to wait on a spy. The list needs QVariant::fromValue because the arguments are passed
// as variants.
bool TestFOps::finish(const QString& stamp, int result, const EntryList& entries)
{
    return m_fake.emitSignal(QStringLiteral("/"), fileOperation,
                             QStringLiteral("operationFinished"),
                             {stamp, result, QVariant::fromValue(entries)});
}

// A default id is null, but a request returns a real one even when it takes no arguments and has
// no operation type of its own, as cleanTrash() does.
void TestFOps::nullStamp()
{
    QVERIFY(FOpId().isNull());
    QVERIFY(FOpId().stamp().isEmpty());
    QVERIFY(!FOps::ptr()->cleanTrash().isNull());
}

void TestFOps::stampForm()
{
    // Read on both sides of the request because the second may change in between: either value, or
    // one between them, is right.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const FOpId id = FOps::ptr()->copy(sources, target);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    // Method, process id and seconds run together; the sequence number
    // follows a dash.
    const QString prefix = QStringLiteral("copy") + QString::number(::getpid());
    QVERIFY2(id.stamp().startsWith(prefix), qPrintable(id.stamp()));
    // Cutting off the known prefix first is what separates process id from seconds, as both are
    // bare digits. With process id 1234, "copy12341700000000-5" leaves "1700000000-5": seconds
    // 1700000000, sequence number 5.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^(\\d+)-(\\d+)$")).match(id.stamp().mid(prefix.size()));
    QVERIFY2(match.hasMatch(), qPrintable(id.stamp()));
    const qint64 seconds = match.captured(1).toLongLong();
    QVERIFY(seconds >= before && seconds <= after);

    // The stamp that travels is the one returned.
    const QList<RecordedCall> calls = m_fake.calls(QStringLiteral("copy"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).arguments.value(0).toString(), id.stamp());
}

void TestFOps::stampsDiffer()
{
    // A set drops duplicates, so it reaches 200 only if no two stamps agree. That many requests
    // can easily share a second, which leaves the sequence number to tell them apart.
    QSet<QString> stamps;
    for (int i = 0; i < 200; ++i)
        stamps.insert(FOps::ptr()->makeDir(single).stamp());
    QCOMPARE(stamps.size(), 200);

    // Ids built directly from the same method name must differ too, and be ordered one way or the
    // other; copying the stamp across makes them equal.
    FOpId a(QStringLiteral("copy"));
    FOpId b(QStringLiteral("copy"));
    QVERIFY(a != b);
    QVERIFY(a < b || b < a);
    b.setStamp(a.stamp());
    QVERIFY(a == b);
}

// Only the method name is a column; the test looks up the Request itself, which would otherwise
// have to be a registered metatype.
void TestFOps::requestMessage_data()
{
    QTest::addColumn<QString>("method");
    const QMap<QString, Request> all = requests();
    for (auto it = all.begin(); it != all.end(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

void TestFOps::requestMessage()
{
    QFETCH(QString, method);
    const Request request = requests().value(method);
    QSignalSpy finished(FOps::ptr(), &FOps::operationFinished);

    const FOpId id = request.send(FOps::ptr());
    QVERIFY(id.stamp().startsWith(method + QString::number(::getpid())));

    const QList<RecordedCall> calls = m_fake.calls();
    // Counted over all methods, not just the one tested, so a request that triggers an additional
    // call fails.
    QCOMPARE(calls.size(), 1);
    const RecordedCall& call = calls.at(0);
    // Sent without waiting for an answer.
    QCOMPARE(call.message(), QStringLiteral("/ %1.%2(%3) without reply")
                                 .arg(fileOperation, method, request.signature));
    QCOMPARE(call.argumentTexts(), QStringList{id.stamp()} + request.arguments);

    // The result carries what was remembered for the request ...
    const EntryList produced(file(QStringLiteral("/home/u/target/a.txt")));
    // The path produced differs from the sources, so remembered entries cannot pass for the ones
    // reported.
    QVERIFY(finish(id.stamp(), 0, produced));
    QVERIFY(finished.wait());
    QCOMPARE(finished.size(), 1);
    // The signal's arguments in order: id, result code, entries, operation type, remembered
    // arguments.
    QCOMPARE(finished.at(0).at(0).value<FOpId>(), id);
    QCOMPARE(finished.at(0).at(1).toInt(), 0);
    QCOMPARE(text(finished.at(0).at(2).value<EntryList>()), text(produced));
    QCOMPARE(finished.at(0).at(3).value<FOps::OperationType>(), request.type);
    QCOMPARE(text(finished.at(0).at(4).toMap()), request.args);

    // ... once: a second result under the stamp finds nothing kept.
    QVERIFY(finish(id.stamp(), 0));
    // Waits for one more signal: a repeated result is still passed on, only without its type and
    // arguments.
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(1).at(3).value<FOps::OperationType>(), FOps::UnknownOperation);
    QVERIFY(finished.at(1).at(4).toMap().isEmpty());
}

void TestFOps::sameKindSameSecond()
{
    // Two copies in a row, in all likelihood within one second: each result
    // must carry its own request's arguments.
    const EntryList firstSources(file(QStringLiteral("/a/first")));
    const EntryList secondSources(file(QStringLiteral("/a/second")));
    const FOpId first = FOps::ptr()->copy(firstSources, target);
    const FOpId second = FOps::ptr()->copy(secondSources, target);
    QVERIFY(first != second);

    QSignalSpy finished(FOps::ptr(), &FOps::operationFinished);
    // Answered in reverse order, so that handing out remembered requests first in, first out would
    // fail.
    QVERIFY(finish(second.stamp(), 0));
    QVERIFY(finish(first.stamp(), 0));
    // Polls for the count instead of calling wait(), which could return after the first signal.
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.at(0).at(0).value<FOpId>(), second);
    QCOMPARE(text(finished.at(0).at(4).toMap().value(QStringLiteral("sources")).value<EntryList>()),
             text(secondSources));
    QCOMPARE(finished.at(1).at(0).value<FOpId>(), first);
    QCOMPARE(finished.at(1).at(3).value<FOps::OperationType>(), FOps::CopyOperation);
    QCOMPARE(text(finished.at(1).at(4).toMap().value(QStringLiteral("sources")).value<EntryList>()),
             text(firstSources));
}

// A result for a request this client never made is still reported, with its entries. The stamp
// begins with "copy", yet the type must be unknown: it comes from what was remembered, not from
// the stamp's text.
void TestFOps::foreignStamp()
{
    QSignalSpy finished(FOps::ptr(), &FOps::operationFinished);
    const QString foreign = QStringLiteral("copy1234517000000001");
    QVERIFY(finish(foreign, 0, sources));
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(0).value<FOpId>().stamp(), foreign);
    QCOMPARE(text(finished.at(0).at(2).value<EntryList>()), text(sources));
    QCOMPARE(finished.at(0).at(3).value<FOps::OperationType>(), FOps::UnknownOperation);
    QVERIFY(finished.at(0).at(4).toMap().isEmpty());
}

// A negative code arrives unchanged, the omitted list arrives empty, and the remembered type is
// given for a failed operation as well.
void TestFOps::resultPassedOn()
{
    const FOpId id = FOps::ptr()->makeFromTemplate(single, QStringLiteral("/t/Doc.odt"));
    QSignalSpy finished(FOps::ptr(), &FOps::operationFinished);
    QVERIFY(finish(id.stamp(), -3));
    QVERIFY(finished.wait());
    QCOMPARE(finished.at(0).at(1).toInt(), -3);
    QVERIFY(finished.at(0).at(2).value<EntryList>().isEmpty());
    QCOMPARE(finished.at(0).at(3).value<FOps::OperationType>(), FOps::MakeFromTemplateOperation);
}

void TestFOps::onlyTheServiceReports()
{
    // Another connection sends a look-alike result for a kept stamp.
    const FOpId id = FOps::ptr()->trash(sources, false);
    // A separately named connection gets its own unique bus name, so the signal comes from a
    // sender that does not own the service name.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    QVERIFY(other.isConnected());
    QDBusMessage forged =
        QDBusMessage::createSignal(QStringLiteral("/"), fileOperation,
                                   QStringLiteral("operationFinished"));
    // Result 0 here against 7 below tells the two signals apart. Were this one accepted, it would
    // come first and use up what was kept for the stamp.
    forged << id.stamp() << 0 << QVariant::fromValue(EntryList());
    QVERIFY(other.send(forged));
    // The bus has routed the forged signal once it answers this call.
    QVERIFY(other.interface()->isServiceRegistered(QStringLiteral("kavolinux.marlin.fops")));
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));

    QSignalSpy finished(FOps::ptr(), &FOps::operationFinished);
    QVERIFY(finish(id.stamp(), 7));
    QVERIFY(finished.wait());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(1).toInt(), 7);
    QCOMPARE(finished.at(0).at(3).value<FOps::OperationType>(), FOps::TrashOperation);
}

// A reply of -1 is the service's own answer and is passed through, while a failed call gives 0.
// The text "42" also gives 0: a reply of the wrong type is not converted.
void TestFOps::operationProgress_data()
{
    QTest::addColumn<QVariantList>("reply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("expected");
    QTest::newRow("running") << QVariantList{42} << QString() << 42;
    QTest::newRow("unknown stamp") << QVariantList{-1} << QString() << -1;
    QTest::newRow("error answer") << QVariantList() << QStringLiteral("org.marlin.test.Failed")
                                  << 0;
    QTest::newRow("wrong reply type") << QVariantList{QStringLiteral("42")} << QString() << 0;
}

void TestFOps::operationProgress()
{
    QFETCH(QVariantList, reply);
    QFETCH(QString, error);
    QFETCH(int, expected);
    // An empty error selects the normal reply. The branches need no braces because QVERIFY expands
    // to a single statement.
    if (error.isEmpty())
        QVERIFY(m_fake.setReply(QStringLiteral("operationProgress"), reply));
    else
        QVERIFY(m_fake.setError(QStringLiteral("operationProgress"), error, QStringLiteral("no")));

    const FOpId id = FOps::ptr()->copy(sources, target);
    QCOMPARE(FOps::ptr()->operationProgress(id), expected);

    // Filtered by name, since the copy above is recorded as well. The expected message has no
    // "without reply", as this call needs its answer.
    const QList<RecordedCall> calls = m_fake.calls(QStringLiteral("operationProgress"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).message(), QStringLiteral("/ %1.operationProgress(s)").arg(fileOperation));
    QCOMPARE(calls.at(0).arguments.value(0).toString(), id.stamp());
}

void TestFOps::afterRelease()
{
    // As at quit: the interfaces are dropped.
    FOps::ptr()->free();
    // A request still returns a proper stamp after the release, and progress reads 0 as for a
    // failed call. The empty record shows that neither went out and that no new capture() was
    // made.
    const FOpId id = FOps::ptr()->makeDir(single);
    QVERIFY(!id.isNull());
    QVERIFY(id.stamp().startsWith(QStringLiteral("makeDir")));
    QCOMPARE(FOps::ptr()->operationProgress(id), 0);
    QVERIFY(m_fake.calls().isEmpty());
}

// Needs an event loop for the D-Bus signals but no display, hence the main without a GUI.
QTEST_GUILESS_MAIN(TestFOps)

#include "tst_fops.moc"
