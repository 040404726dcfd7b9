/*
 * Drives a helper process over the session bus and turns its D-Bus answers into plain Qt values.
 * Each request goes through control(), which blocks for the reply, and succeeded() then decides
 * whether the caller reports success. Reading recorded calls takes one request for their number
 * and one more for each record. dbusText() flattens nested D-Bus values to text, so that tests can
 * compare arguments without declaring their types. The object keeps no state but the service name,
 * so results always come from the other process.
 */
#include "fakeservicecontrol.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace MarlinTest {

// Recursive: asVariant() takes the next element and moves the read position on, and hands back a
// container as another QDBusArgument, which the inner call opens. A structure holding "a" and the
// array [1, 2] thus becomes "(a, [1, 2])".
QString dbusText(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return dbusText(value.value<QDBusVariant>().variant());
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value.toString();
    const QDBusArgument argument = value.value<QDBusArgument>();
    QStringList items;
    switch (argument.currentType()) {
    case QDBusArgument::ArrayType:
        argument.beginArray();
        while (!argument.atEnd())
            items.append(dbusText(argument.asVariant()));
        argument.endArray();
        return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
    case QDBusArgument::StructureType:
        argument.beginStructure();
        while (!argument.atEnd())
            items.append(dbusText(argument.asVariant()));
        argument.endStructure();
        return QLatin1Char('(') + items.join(QLatin1String(", ")) + QLatin1Char(')');
    case QDBusArgument::MapType:
        argument.beginMap();
        while (!argument.atEnd()) {
            argument.beginMapEntry();
            const QString key = dbusText(argument.asVariant());
            // The key has to be read in a statement of its own: both reads advance the same
            // argument, and the operands of + have no fixed order of evaluation.
            items.append(key + QLatin1String(": ") + dbusText(argument.asVariant()));
            argument.endMapEntry();
        }
        argument.endMap();
        return QLatin1Char('{') + items.join(QLatin1String(", ")) + QLatin1Char('}');
    default:
        return dbusText(argument.asVariant());
    }
}

// With path "/a", interface "b.C", member "D", signature "as" and no reply expected, this gives
// "/a b.C.D(as) without reply".
QString RecordedCall::message() const
{
    return path + QLatin1Char(' ') + interface + QLatin1Char('.') + member + QLatin1Char('(')
           + signature + QLatin1Char(')')
           + (replyExpected ? QString() : QStringLiteral(" without reply"));
}

QStringList RecordedCall::argumentTexts() const
{
    QStringList texts;
    for (const QVariant& argument : arguments)
        texts.append(dbusText(argument));
    return texts;
}

FakeServiceControl::FakeServiceControl(const QString& serviceName) : m_serviceName(serviceName)
{
}

// A failure comes back as an error message, not as an exception, so callers must check the reply's
// type before they use its arguments.
QDBusMessage FakeServiceControl::control(const QString& member,
                                         const QVariantList& arguments) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        m_serviceName, QStringLiteral("/fake"), QStringLiteral("org.marlin.test.FakeService"),
        member);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message);
}

static bool succeeded(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ReplyMessage;
}

// The number is read once, so calls recorded during the loop are left out. A failed count gives an
// empty list, and a failed or malformed record ends the list with those read before it.
QList<RecordedCall> FakeServiceControl::calls() const
{
    QList<RecordedCall> result;
    const QDBusMessage count = control(QStringLiteral("callCount"), {});
    if (!succeeded(count))
        return result;
    const int n = count.arguments().value(0).toInt();
    for (int i = 0; i < n; ++i) {
        const QDBusMessage reply = control(QStringLiteral("call"), {i});
        const QVariantList values = reply.arguments();
        if (!succeeded(reply) || values.size() != 6)
            break;
        RecordedCall call;
        call.path = values.at(0).toString();
        call.interface = values.at(1).toString();
        call.member = values.at(2).toString();
        call.signature = values.at(3).toString();
        call.replyExpected = values.at(4).toBool();
        // The sixth value is still marshalled, as a list of variants; the others are basic types
        // that QVariant converts itself.
        values.at(5).value<QDBusArgument>() >> call.arguments;
        result.append(call);
    }
    return result;
}

QList<RecordedCall> FakeServiceControl::calls(const QString& member) const
{
    QList<RecordedCall> result;
    for (const RecordedCall& call : calls()) {
        if (call.member == member)
            result.append(call);
    }
    return result;
}

bool FakeServiceControl::clearCalls()
{
    return succeeded(control(QStringLiteral("clearCalls"), {}));
}

bool FakeServiceControl::setReply(const QString& member, const QVariantList& values)
{
    // The values travel as one nested list, so the request has two arguments however many values
    // there are.
    return succeeded(control(QStringLiteral("setReply"), {member, QVariant(values)}));
}

bool FakeServiceControl::setError(const QString& member, const QString& name,
                                  const QString& message)
{
    return succeeded(control(QStringLiteral("setError"), {member, name, message}));
}

bool FakeServiceControl::setReplyDelay(int milliseconds)
{
    return succeeded(control(QStringLiteral("setReplyDelay"), {milliseconds}));
}

bool FakeServiceControl::clearAnswers()
{
    return succeeded(control(QStringLiteral("clearAnswers"), {}));
}

bool FakeServiceControl::emitSignal(const QString& path, const QString& interface,
                                    const QString& name, const QVariantList& arguments)
{
    const QDBusMessage reply =
        control(QStringLiteral("emitSignal"), {path, interface, name, QVariant(arguments)});
    // Two things must hold: the request got a reply, and that reply's first value is true. A reply
    // without values counts as false.
    return succeeded(reply) && reply.arguments().value(0).toBool();
}

bool FakeServiceControl::quit()
{
    return succeeded(control(QStringLiteral("quit"), {}));
}

} // namespace MarlinTest
