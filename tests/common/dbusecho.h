#pragma once

// Sends values through a real D-Bus round trip: an echo object is registered
// on a second connection to the test's private session bus, so every value
// is marshalled and unmarshalled by Qt D-Bus (a call on the same connection
// would be short-cut locally).

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace MarlinTest {

class DBusEchoObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.marlin.test.Echo")
public:
    using QObject::QObject;
public Q_SLOTS:
    // The argument arrives as a QDBusArgument of the sent signature; sending
    // it back unchanged returns the same bytes.
    QDBusVariant echo(const QDBusVariant& value) { return value; }
    QString signature(const QDBusVariant& value)
    {
        return value.variant().value<QDBusArgument>().currentSignature();
    }
};

class DBusEcho
{
public:
    DBusEcho();
    ~DBusEcho();

    bool isConnected() const;

    // Sends value and returns what came back, demarshalled into T.
    template<typename T>
    T roundTrip(const T& value)
    {
        const QDBusMessage reply = call(QStringLiteral("echo"), value);
        T result;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QVariant v = reply.arguments().constFirst().value<QDBusVariant>().variant();
            v.value<QDBusArgument>() >> result;
        }
        return result;
    }

    // The D-Bus signature of value as it went over the bus.
    template<typename T>
    QString wireSignature(const T& value)
    {
        const QDBusMessage reply = call(QStringLiteral("signature"), value);
        return reply.arguments().isEmpty() ? QString() : reply.arguments().constFirst().toString();
    }

    // Calls a method of the echo object with one variant argument.
    QDBusMessage callWithVariant(const QString& method, const QVariant& value);

private:
    template<typename T>
    QDBusMessage call(const QString& method, const T& value)
    {
        return callWithVariant(method, QVariant::fromValue(value));
    }

    QDBusConnection m_server;
    DBusEchoObject m_object;
};

} // namespace MarlinTest
