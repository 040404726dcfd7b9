/*
 * Drives the MimeApps client against a fake D-Bus service and checks both directions: the recorded
 * call with its signature and arguments, and the value the client makes of the answer. The table
 * from operations() describes each call once, and three data-driven tests reuse it for a normal
 * answer, an error answer and a released client. The client is shared by all tests, so init clears
 * the recorded calls and prepared answers before each row.
 */
#include "fakeservicecontrol.h"
#include "runtime/mimeapps.h"

#include <QtTest>

using namespace Marlin;
using MarlinTest::RecordedCall;

namespace {

// Sets all seven fields that text() prints, with a desktop file as the source.
AppInfo editor()
{
    AppInfo info;
    info.setName(QStringLiteral("Editor"));
    info.setComment(QStringLiteral("Edits text"));
    info.setExec(QStringLiteral("editor %F"));
    info.setIcon(QStringLiteral("accessories-text-editor"));
    info.setSource(AppInfo::DesktopFileSource, QStringLiteral("/usr/share/applications/editor.desktop"));
    info.setTerminal(false);
    return info;
}

// The counterpart of editor(): comment, icon and source path stay empty, the source is a command
// and the terminal flag is true.
AppInfo viewer()
{
    AppInfo info;
    info.setName(QStringLiteral("Viewer"));
    info.setExec(QStringLiteral("viewer"));
    info.setSourceType(AppInfo::CommandSource);
    info.setTerminal(true);
    return info;
}

// The parts follow the order of the D-Bus structure (sssssib): five strings, the source as a
// number, the flag. The form must match what argumentTexts() gives for a recorded structure, since
// operation() compares the two. The viewer becomes "(Viewer, , viewer, , , n, true)", n being its
// source number.
QString text(const AppInfo& info)
{
    return QStringLiteral("(%1, %2, %3, %4, %5, %6, %7)")
        .arg(info.name(), info.comment(), info.exec(), info.icon(), info.desktopSourceFilePath())
        .arg(int(info.source()))
        .arg(info.terminal() ? QStringLiteral("true") : QStringLiteral("false"));
}

QString text(const AppInfoList& list)
{
    QStringList items;
    for (const AppInfo& info : list)
        items.append(text(info));
    return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}

// Turns results, replies and failure values into strings that can be compared. An invalid variant,
// as from an operation that returns nothing, becomes an empty string.
QString text(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<AppInfo>())
        return text(value.value<AppInfo>());
    if (value.userType() == qMetaTypeId<AppInfoList>())
        return text(value.value<AppInfoList>());
    return value.toString();
}

// One operation of the client, with what it sends and how it reads the answer.
struct Operation
{
    // Runs the operation and wraps its result; returns an invalid variant where the client method
    // returns nothing.
    std::function<QVariant(MimeApps*)> call;
    // D-Bus signature of the arguments, empty if there are none.
    QString signature;
    QStringList arguments;
    // False for a call sent without asking for a reply, as callDialog is.
    bool waits;
    // The service's answer and what the client must make of it; an invalid
    // reply for operations without one.
    QVariant reply;
    // What the client returns when the service cannot answer.
    QVariant failure;
};

// The keys are the D-Bus member names and serve as row names too. The lambdas copy the type and
// the list they use, because they run after this function has returned.
QMap<QString, Operation> operations()
{
    const QString type = QStringLiteral("text/plain");
    const AppInfoList apps{editor(), viewer()};
    return {
        {QStringLiteral("setAppsForMime"),
         {[=](MimeApps* m) { m->setAppsForMime(type, apps); return QVariant(); },
          QStringLiteral("sa(sssssib)"), {type, text(apps)}, true, {}, {}}},
        {QStringLiteral("setDefaultApplication"),
         {[](MimeApps* m) { return QVariant(m->setDefaultApplication(editor())); },
          QStringLiteral("(sssssib)"), {text(editor())}, true, true, false}},
        {QStringLiteral("setDefaultMimeTypeApplication"),
         {[=](MimeApps* m) { m->setDefaultMimeTypeApplication(type, viewer()); return QVariant(); },
          QStringLiteral("s(sssssib)"), {type, text(viewer())}, true, {}, {}}},
        {QStringLiteral("defaultMimeTypeApplication"),
         {[=](MimeApps* m) { return QVariant::fromValue(m->defaultMimeTypeApplication(type)); },
          QStringLiteral("s"), {type}, true, QVariant::fromValue(editor()),
          QVariant::fromValue(AppInfo())}},
        {QStringLiteral("setDefaultWebBrowserExec"),
         {[](MimeApps* m) { m->setDefaultWebBrowserExec(QStringLiteral("browser %u")); return QVariant(); },
          QStringLiteral("s"), {QStringLiteral("browser %u")}, true, {}, {}}},
        {QStringLiteral("defaultWebBrowserExec"),
         {[](MimeApps* m) { return QVariant(m->defaultWebBrowserExec()); }, QString(), {}, true,
          QStringLiteral("browser %u"), QString()}},
        {QStringLiteral("setDefaultMailClientExec"),
         {[](MimeApps* m) { m->setDefaultMailClientExec(QStringLiteral("mail")); return QVariant(); },
          QStringLiteral("s"), {QStringLiteral("mail")}, true, {}, {}}},
        {QStringLiteral("defaultMailClientExec"),
         {[](MimeApps* m) { return QVariant(m->defaultMailClientExec()); }, QString(), {}, true,
          QStringLiteral("mail"), QString()}},
        {QStringLiteral("setDefaultMailSenderExec"),
         {[](MimeApps* m) { m->setDefaultMailSenderExec(QStringLiteral("send")); return QVariant(); },
          QStringLiteral("s"), {QStringLiteral("send")}, true, {}, {}}},
        {QStringLiteral("defaultMailSenderExec"),
         {[](MimeApps* m) { return QVariant(m->defaultMailSenderExec()); }, QString(), {}, true,
          QStringLiteral("send"), QString()}},
        {QStringLiteral("callDialog"),
         {[](MimeApps* m) { m->callDialog(); return QVariant(); }, QString(), {}, false, {}, {}}},
        {QStringLiteral("allRegisteredApplications"),
         {[](MimeApps* m) { return QVariant::fromValue(m->allRegisteredApplications()); },
          QString(), {}, true, QVariant::fromValue(apps), QVariant::fromValue(AppInfoList())}},
        {QStringLiteral("mimeTypeApplications"),
         {[=](MimeApps* m) { return QVariant::fromValue(m->mimeTypeApplications(type)); },
          QStringLiteral("s"), {type}, true, QVariant::fromValue(apps),
          QVariant::fromValue(AppInfoList())}},
    };
}

} // namespace

class TestMimeApps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void operation_data();
    void operation();
    void errorAnswer_data();
    void errorAnswer();
    void freePtrCapturesAnew();
    void afterRelease_data();
    void afterRelease();

private:
    // Constructed with the test object, so the fake service exists before initTestCase creates the
    // client.
    MarlinTest::FakeServiceControl m_fake{QStringLiteral("kavolinux.marlin.open")};
};

void TestMimeApps::initTestCase()
{
    // The first ptr() creates the client, which must announce itself with a single "capture" call.
    // That has to be checked here, because init clears the record before the first test.
    QVERIFY(MimeApps::ptr()->isAvailable());
    QCOMPARE(m_fake.calls(QStringLiteral("capture")).size(), 1);
}

void TestMimeApps::init()
{
    QVERIFY(m_fake.clearCalls());
    QVERIFY(m_fake.clearAnswers());
}

void TestMimeApps::operation_data()
{
    QTest::addColumn<QString>("member");
    const QMap<QString, Operation> all = operations();
    // Just the name goes into the row; the tests look the Operation up again, so the struct needs
    // no metatype.
    for (auto it = all.begin(); it != all.end(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

void TestMimeApps::operation()
{
    QFETCH(QString, member);
    const Operation op = operations().value(member);
    if (op.reply.isValid())
        QVERIFY(m_fake.setReply(member, {op.reply}));

    const QVariant result = op.call(MimeApps::ptr());
    if (op.reply.isValid())
        QCOMPARE(text(result), text(op.reply));

    const QList<RecordedCall> calls = m_fake.calls();
    // The client was captured earlier, so the operation's own message must be the sole one.
    QCOMPARE(calls.size(), 1);
    // For defaultMimeTypeApplication the text ends in "defaultMimeTypeApplication(s)", for
    // callDialog in "callDialog() without reply".
    QCOMPARE(calls.at(0).message(),
             QStringLiteral("/MimeApps kavolinux.FileManager.MimeApplications.%1(%2)%3")
                 .arg(member, op.signature,
                      op.waits ? QString() : QStringLiteral(" without reply")));
    QCOMPARE(calls.at(0).argumentTexts(), op.arguments);
}

void TestMimeApps::errorAnswer_data()
{
    operation_data();
}

void TestMimeApps::errorAnswer()
{
    QFETCH(QString, member);
    const Operation op = operations().value(member);
    QVERIFY(m_fake.setError(member, QStringLiteral("org.marlin.test.Failed"), QStringLiteral("no")));
    const QVariant result = op.call(MimeApps::ptr());
    QCOMPARE(text(result), text(op.failure));
    // QCOMPARE takes a null and an empty string as equal, so the null string is checked on its
    // own.
    if (op.failure.userType() == QMetaType::QString)
        QVERIFY(result.toString().isNull());
    // A failed call must not be sent a second time.
    QCOMPARE(m_fake.calls(member).size(), 1);
}

void TestMimeApps::freePtrCapturesAnew()
{
    QPointer<MimeApps> first = MimeApps::ptr();
    MimeApps::freePtr();
    // QPointer turns null when its object is destroyed, which proves that freePtr deletes the
    // client.
    QVERIFY(!first);
    MimeApps* second = MimeApps::ptr();
    QVERIFY(second->isAvailable());
    // init cleared the earlier record, so this capture belongs to the second client.
    QCOMPARE(m_fake.calls(QStringLiteral("capture")).size(), 1);
    QVERIFY(m_fake.setReply(QStringLiteral("defaultMailSenderExec"), {QStringLiteral("x")}));
    QCOMPARE(second->defaultMailSenderExec(), QStringLiteral("x"));
}

void TestMimeApps::afterRelease_data()
{
    operation_data();
}

void TestMimeApps::afterRelease()
{
    QFETCH(QString, member);
    const Operation op = operations().value(member);
    // A released client must return its failure values and send nothing, even with a reply
    // prepared. This test stands last because it leaves the shared client released.
    MimeApps::ptr()->free();
    if (op.reply.isValid())
        QVERIFY(m_fake.setReply(member, {op.reply}));
    const QVariant result = op.call(MimeApps::ptr());
    QCOMPARE(text(result), text(op.failure));
    QVERIFY(m_fake.calls().isEmpty());
}

QTEST_GUILESS_MAIN(TestMimeApps)

#include "tst_mimeapps.moc"
