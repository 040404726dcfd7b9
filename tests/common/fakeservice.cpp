// A stand-in for the file-operation or the open service, started by the
// test's private bus from a generated activation file:
//
//   fakeservice BUSNAME      (kavolinux.marlin.fops or kavolinux.marlin.open)
//
// It serves the service's objects and interfaces as the real program does:
// the same members, in-signatures and out-signatures, and introspection
// data; a call with an unknown member or signature gets the bus's "unknown
// method" error. Every call to a service object is recorded as it arrived.
// The test reads the record and sets the answers through the object "/fake"
// (interface org.marlin.test.FakeService, see fakeservicecontrol.h).

#include "testbus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QTimer>

namespace {

// This path is not in the member tables, so calls to it are kept apart from the service's own and
// the introspection data of "/" does not list it.
const QString controlPath = QStringLiteral("/fake");
const QString controlInterface = QStringLiteral("org.marlin.test.FakeService");
const QString introspectable = QStringLiteral("org.freedesktop.DBus.Introspectable");

// An argument of a table row: type is a D-Bus signature, and an empty name means that none is
// announced.
struct Argument
{
    const char* name;
    const char* type;
};

// One row of the service's tables. introspect() prints the rows and find() matches calls against
// them, so what is announced and what is accepted come from the same place. The pointers refer to
// string literals and are not owned. A signal's arguments stand in out, and its row serves for
// introspection only.
struct Member
{
    const char* path;
    const char* interface;
    const char* name;
    bool isSignal;
    QList<Argument> in;
    QList<Argument> out;

    // Joins the types of the in-arguments as QDBusMessage::signature() reports them for a call:
    // "s", "a(ssi)" and "(ssi)" of copy give "sa(ssi)(ssi)".
    QString signature() const
    {
        QString result;
        for (const Argument& argument : in)
            result += QLatin1String(argument.type);
        return result;
    }
};

const char* const serviceInterface = "kavolinux.FileManager.Service";
const char* const fileOperation = "kavolinux.FileManager.FileOperation";
const char* const openInterface = "kavolinux.FileManager.Open";
const char* const mimeApplications = "kavolinux.FileManager.MimeApplications";

// Rows of the same path and interface must stay next to each other, here and in openMembers():
// introspect() begins a new interface element wherever the interface differs from that of the row
// before.
QList<Member> fopsMembers()
{
    const char* p = "/";
    const char* i = fileOperation;
    return {
        {p, serviceInterface, "capture", false, {}, {}},
        {p, i, "makeDir", false, {{"stamp", "s"}, {"entry", "(ssi)"}}, {}},
        {p, i, "makeFile", false, {{"stamp", "s"}, {"entry", "(ssi)"}}, {}},
        {p, i, "makeShortcut", false, {{"stamp", "s"}, {"entry", "(ssi)"}}, {}},
        {p, i, "makeFromTemplate", false,
         {{"stamp", "s"}, {"entry", "(ssi)"}, {"templatePath", "s"}}, {}},
        {p, i, "makeShortcuts", false,
         {{"stamp", "s"}, {"entryList", "a(ssi)"}, {"dest", "(ssi)"}}, {}},
        {p, i, "makeTitledShortcut", false,
         {{"stamp", "s"}, {"url", "s"}, {"title", "s"}, {"dest", "(ssi)"}}, {}},
        {p, i, "copy", false, {{"stamp", "s"}, {"sources", "a(ssi)"}, {"dest", "(ssi)"}}, {}},
        {p, i, "rename", false, {{"stamp", "s"}, {"source", "(ssi)"}, {"dest", "(ssi)"}}, {}},
        {p, i, "move", false, {{"stamp", "s"}, {"sources", "a(ssi)"}, {"dest", "(ssi)"}}, {}},
        {p, i, "remove", false, {{"stamp", "s"}, {"entryList", "a(ssi)"}, {"silent", "b"}}, {}},
        {p, i, "trash", false, {{"stamp", "s"}, {"entryList", "a(ssi)"}, {"silent", "b"}}, {}},
        {p, i, "restore", false, {{"stamp", "s"}, {"entryList", "a(ssi)"}}, {}},
        {p, i, "cleanTrash", false, {{"stamp", "s"}}, {}},
        {p, i, "removeFromDavs", false,
         {{"stamp", "s"}, {"dest", "(ssi)"}, {"entries", "a(ssi)"}, {"silent", "b"}}, {}},
        {p, i, "uploadToDavs", false,
         {{"stamp", "s"}, {"sources", "a(ssi)"}, {"dest", "(ssi)"}}, {}},
        {p, i, "moveBack", false, {{"stamp", "s"}, {"item", "(ayttayttuxxuayttayay)"}}, {}},
        {p, i, "removeMade", false,
         {{"stamp", "s"}, {"entries", "a(ssi)"}, {"items", "a(ayttayttuxxay)"}}, {}},
        {p, i, "actualTrashSize", false, {}, {{"", "t"}}},
        {p, i, "operationProgress", false, {{"stamp", "s"}}, {{"", "i"}}},
        {p, i, "busy", false, {}, {{"", "b"}}},
        {p, i, "operationFinished", true, {}, {{"", "s"}, {"", "i"}, {"", "a(ssi)"}}},
    };
}

// These members are spread over three paths. "open" has two rows, which find() tells apart by
// signature alone: "a(ssi)a{sv}" with the data map and "a(ssi)" without it.
QList<Member> openMembers()
{
    const char* o = "/Open";
    const char* m = "/MimeApps";
    const char* i = mimeApplications;
    return {
        {"/", serviceInterface, "capture", false, {}, {}},
        {o, openInterface, "open", false, {{"entryList", "a(ssi)"}, {"data", "a{sv}"}}, {}},
        {o, openInterface, "open", false, {{"entryList", "a(ssi)"}}, {}},
        {o, openInterface, "canOpen", false, {{"entry", "(ssi)"}}, {{"", "b"}}},
        {m, i, "allRegisteredApplications", false, {}, {{"", "a(sssssib)"}}},
        {m, i, "setDefaultApplication", false, {{"appInfo", "(sssssib)"}}, {{"", "b"}}},
        {m, i, "mimeTypeApplications", false, {{"mimeType", "s"}}, {{"", "a(sssssib)"}}},
        {m, i, "setAppsForMime", false, {{"mimeType", "s"}, {"apps", "a(sssssib)"}}, {}},
        {m, i, "setDefaultMimeTypeApplication", false,
         {{"mimeType", "s"}, {"appInfo", "(sssssib)"}}, {}},
        {m, i, "defaultMimeTypeApplication", false, {{"mimeType", "s"}}, {{"", "(sssssib)"}}},
        {m, i, "setDefaultWebBrowserExec", false, {{"exec", "s"}}, {}},
        {m, i, "defaultWebBrowserExec", false, {}, {{"", "s"}}},
        {m, i, "setDefaultMailClientExec", false, {{"exec", "s"}}, {}},
        {m, i, "defaultMailClientExec", false, {}, {{"", "s"}}},
        {m, i, "setDefaultMailSenderExec", false, {{"exec", "s"}}, {}},
        {m, i, "defaultMailSenderExec", false, {}, {{"", "s"}}},
        {m, i, "callDialog", false, {}, {}},
    };
}

// The Qt type names that Qt's own adaptors announce for the records.
QString qtTypeName(const QString& type)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("(ssi)"), QStringLiteral("Marlin::Entry")},
        {QStringLiteral("a(ssi)"), QStringLiteral("Marlin::EntryList")},
        {QStringLiteral("(sssssib)"), QStringLiteral("Marlin::AppInfo")},
        {QStringLiteral("a(sssssib)"), QStringLiteral("Marlin::AppInfoList")},
        {QStringLiteral("(ayttayttuxxuayttayay)"), QStringLiteral("Marlin::MoveBackItem")},
        {QStringLiteral("a(ayttayttuxxay)"), QStringLiteral("QVector<Marlin::MadeItem>")},
    };
    // A signature without an entry, such as "s" or "a{sv}", gives an empty string, and
    // annotationXml() then leaves the annotation out.
    return names.value(type);
}

// An argument with an empty name gets no name attribute, and one of a signal gets no direction.
QString argumentXml(const Argument& argument, const char* direction, bool isSignal)
{
    QString xml = QStringLiteral("      <arg");
    if (*argument.name)
        xml += QStringLiteral(" name=\"%1\"").arg(QLatin1String(argument.name));
    xml += QStringLiteral(" type=\"%1\"").arg(QLatin1String(argument.type));
    if (!isSignal)
        xml += QStringLiteral(" direction=\"%1\"").arg(QLatin1String(direction));
    return xml + QStringLiteral("/>\n");
}

// The number in an annotation is the argument's position among all those of its direction, so
// arguments without an annotation count too. For copy, "stamp" is 0 and gets none, while "sources"
// becomes In1 and "dest" In2.
QString annotationXml(const QList<Argument>& arguments, const char* prefix)
{
    QString xml;
    for (int n = 0; n < arguments.size(); ++n) {
        // A container's name holds "<" and ">".
        const QString name = qtTypeName(QLatin1String(arguments.at(n).type));
        if (!name.isEmpty())
            xml += QStringLiteral("      <annotation name=\"org.qtproject.QtDBus.QtTypeName.%1%2\" "
                                  "value=\"%3\"/>\n")
                       .arg(QLatin1String(prefix))
                       .arg(n)
                       .arg(name.toHtmlEscaped());
    }
    return xml;
}

// Registered at "/" for the whole tree, so the calls for all paths come through handleMessage().
// Introspection is answered first; then "/fake" goes to control() and every other path to serve().
// The two share their state: serve() records calls and looks up answers, and control() reads that
// record and sets those answers.
class FakeService : public QDBusVirtualObject
{
public:
    explicit FakeService(const QList<Member>& members) : m_members(members) {}

    // Gives only the interface elements of one path, which introspectionDocument() wraps into a
    // document. A path without rows gives an empty string.
    QString introspect(const QString& path) const override
    {
        QString xml;
        QString current;
        for (const Member& member : m_members) {
            if (QLatin1String(member.path) != path)
                continue;
            // An empty current means that no interface element is open yet. Otherwise the one
            // before must be closed first, and the last one is closed after the loop.
            if (current != QLatin1String(member.interface)) {
                if (!current.isEmpty())
                    xml += QStringLiteral("  </interface>\n");
                current = QLatin1String(member.interface);
                xml += QStringLiteral("  <interface name=\"%1\">\n").arg(current);
            }
            const QString kind =
                member.isSignal ? QStringLiteral("signal") : QStringLiteral("method");
            xml += QStringLiteral("    <%1 name=\"%2\">\n").arg(kind, QLatin1String(member.name));
            for (const Argument& argument : member.in)
                xml += argumentXml(argument, "in", false);
            for (const Argument& argument : member.out)
                xml += argumentXml(argument, "out", member.isSignal);
            xml += annotationXml(member.in, "In");
            xml += annotationXml(member.out, "Out");
            xml += QStringLiteral("    </%1>\n").arg(kind);
        }
        if (!current.isEmpty())
            xml += QStringLiteral("  </interface>\n");
        return xml;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        // A copy that refers to the same connection: control() takes it by non-const reference,
        // and a delayed reply keeps its own copy until its timer fires.
        QDBusConnection bus(connection);
        // Answered ahead of serve(), so introspection calls do not show up in the record and are
        // not held back by the reply delay.
        if (message.interface() == introspectable && message.member() == QLatin1String("Introspect")) {
            bus.send(message.createReply(introspectionDocument(message.path())));
            return true;
        }
        const bool isControl = message.path() == controlPath;
        // The call is carried out before asking whether a reply is wanted: one sent without
        // expecting a reply is still recorded, and a control call still takes effect.
        const QDBusMessage reply = isControl ? control(message, bus) : serve(message);
        if (!message.isReplyRequired())
            return true;
        // A slow service: its replies come late, the control's at once.
        if (!isControl && m_replyDelay > 0)
            QTimer::singleShot(m_replyDelay, qApp, [bus, reply]() mutable { bus.send(reply); });
        else
            bus.send(reply);
        return true;
    }

private:
    // What the test has set for a member: an error when errorName is not empty, otherwise the
    // arguments of the reply.
    struct Answer
    {
        QVariantList values;
        QString errorName;
        QString errorMessage;
    };

    QString introspectionDocument(const QString& path) const
    {
        QString children;
        // Only the root lists children, each other path of the tables once and without its leading
        // slash: for the open service "Open" and "MimeApps". This works because those paths are
        // one level deep; a deeper one would need nodes in between.
        if (path == QLatin1String("/")) {
            QStringList paths;
            for (const Member& member : m_members) {
                const QString memberPath = QLatin1String(member.path);
                if (memberPath != path && !paths.contains(memberPath))
                    paths.append(memberPath);
            }
            for (const QString& child : qAsConst(paths))
                children += QStringLiteral("  <node name=\"%1\"/>\n").arg(child.mid(1));
        }
        return QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object "
                              "Introspection 1.0//EN\"\n"
                              "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
                              "<node>\n")
               + introspect(path) + children + QStringLiteral("</node>\n");
    }

    // Path, interface, name and signature must all be equal, so a call that leaves out the
    // interface is not found. Signals cannot be called and are skipped. The pointer goes into
    // m_members, which does not change while the service lives.
    const Member* find(const QDBusMessage& message) const
    {
        for (const Member& member : m_members) {
            if (!member.isSignal && QLatin1String(member.path) == message.path()
                && QLatin1String(member.interface) == message.interface()
                && QLatin1String(member.name) == message.member()
                && member.signature() == message.signature())
                return &member;
        }
        return nullptr;
    }

    QDBusMessage serve(const QDBusMessage& message)
    {
        // Recorded before the lookup, so that a test also sees the calls that are refused as
        // unknown.
        m_calls.append(message);
        const Member* member = find(message);
        if (!member)
            return message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                QStringLiteral("No such method '%1' with signature '%2' in interface '%3' at '%4'")
                    .arg(message.member(), message.signature(), message.interface(),
                         message.path()));
        // Answers go by member name alone, so both forms of "open" share one. An answer is used
        // for every matching call until it is replaced or cleared, and its values are not compared
        // with the member's out-signature.
        const auto it = m_answers.constFind(message.member());
        if (it != m_answers.constEnd()) {
            if (!it->errorName.isEmpty())
                return message.createErrorReply(it->errorName, it->errorMessage);
            return message.createReply(it->values);
        }
        // Without an answer from the test, a method that returns nothing succeeds. One that
        // returns a value gets an error instead of an invented value, which shows the test what it
        // has left unset.
        if (member->out.isEmpty())
            return message.createReply();
        return message.createErrorReply(QStringLiteral("org.marlin.test.Error.NoAnswer"),
                                        QStringLiteral("The test set no answer for %1")
                                            .arg(message.member()));
    }

    // The values of an "av" argument, ready to be sent on.
    static QVariantList values(const QVariant& argument)
    {
        // The "av" arrives as a QDBusArgument and is taken apart into one QVariant per element.
        // Records inside stay in their marshalled form, so this program needs no types of its own
        // for them.
        QVariantList list;
        argument.value<QDBusArgument>() >> list;
        return list;
    }

    // Each member is accepted only with its own signature or, where it takes nothing, without
    // arguments; anything else ends in the unknown method error at the bottom. These calls are not
    // recorded, so asking for callCount does not change it.
    QDBusMessage control(const QDBusMessage& message, QDBusConnection& bus)
    {
        const QString member = message.member();
        const QVariantList args = message.arguments();
        if (message.interface() != controlInterface)
            return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                            message.interface());
        if (member == QLatin1String("callCount") && args.isEmpty())
            return message.createReply(m_calls.size());
        if (member == QLatin1String("call") && message.signature() == QLatin1String("i")) {
            // Counts from 0, oldest call first: with three calls recorded, 0 to 2 are valid, and
            // -1 or 3 gives the Range error.
            const int index = args.at(0).toInt();
            if (index < 0 || index >= m_calls.size())
                return message.createErrorReply(QStringLiteral("org.marlin.test.Error.Range"),
                                                QString::number(index));
            const QDBusMessage& call = m_calls.at(index);
            // The call's arguments go back as one "av" list. The reply thus has the signature
            // "ssssbav" whatever the recorded call carried.
            QVariantList callArguments;
            for (const QVariant& argument : call.arguments())
                callArguments.append(argument);
            return message.createReply({call.path(), call.interface(), call.member(),
                                        call.signature(), call.isReplyRequired(),
                                        QVariant::fromValue(callArguments)});
        }
        if (member == QLatin1String("clearCalls") && args.isEmpty()) {
            m_calls.clear();
            return message.createReply();
        }
        if (member == QLatin1String("setReply") && message.signature() == QLatin1String("sav")) {
            // Replaces an earlier answer for the same member, whether that was values or an error;
            // setError does likewise. An empty list makes the reply empty.
            m_answers.insert(args.at(0).toString(), Answer{values(args.at(1)), {}, {}});
            return message.createReply();
        }
        if (member == QLatin1String("setError") && message.signature() == QLatin1String("sss")) {
            m_answers.insert(args.at(0).toString(),
                             Answer{{}, args.at(1).toString(), args.at(2).toString()});
            return message.createReply();
        }
        if (member == QLatin1String("clearAnswers") && args.isEmpty()) {
            m_answers.clear();
            return message.createReply();
        }
        if (member == QLatin1String("setReplyDelay") && message.signature() == QLatin1String("i")) {
            m_replyDelay = args.at(0).toInt();
            return message.createReply();
        }
        if (member == QLatin1String("emitSignal") && message.signature() == QLatin1String("sssav")) {
            // Path, interface and name are taken as given and not looked up in the tables, so a
            // test can send signals that the service does not announce. The signal is sent before
            // the reply, which tells whether the connection took it.
            QDBusMessage signal = QDBusMessage::createSignal(
                args.at(0).toString(), args.at(1).toString(), args.at(2).toString());
            signal.setArguments(values(args.at(3)));
            return message.createReply(bus.send(signal));
        }
        if (member == QLatin1String("quit") && args.isEmpty()) {
            // Quitting from the event loop lets handleMessage() send this reply first. Service
            // replies still waiting for their timers are not sent.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return message.createReply();
        }
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                        member);
    }

    const QList<Member> m_members;
    // Grows with each service call until clearCalls; the positions in it are the indexes that
    // "call" takes.
    QList<QDBusMessage> m_calls;
    // In milliseconds; zero or less sends replies at once. The reply is made when the call arrives
    // and only its sending waits, so an answer set in the meantime does not alter it. Each call
    // has a timer of its own, so a changed delay leaves those already running as they are.
    int m_replyDelay = 0;
    QHash<QString, Answer> m_answers;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Empty when no argument is given, which ends the program with code 2 like any other unknown
    // name.
    const QString name = app.arguments().value(1);
    QList<Member> members;
    if (name == QLatin1String("kavolinux.marlin.fops"))
        members = fopsMembers();
    else if (name == QLatin1String("kavolinux.marlin.open"))
        members = openMembers();
    else
        return 2;

    FakeService service(members);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The objects must be there before the name is taken: the bus holds the call that activated
    // the service and delivers it once the name has an owner.
    if (!bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath)
        || !bus.registerService(name))
        return 1;

    MarlinTest::exitWithBus(&app, bus);
    const int result = app.exec();
    // Both are withdrawn while service still exists, as it is a local object that the connection
    // refers to by pointer.
    bus.unregisterService(name);
    bus.unregisterObject(QStringLiteral("/"));
    return result;
}
