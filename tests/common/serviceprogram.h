#pragma once

// Helpers of the tests that run a session service program on the test's
// private bus: its idle time, its interfaces as introspected, and the
// environment the bus starts it with.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QXmlStreamReader>

namespace MarlinTest {

// The idle time the services read from the file manager's settings.
inline void writeServiceLifeTime(int milliseconds)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("norvale"),
                       QStringLiteral("marlin"));
    settings.setValue(QStringLiteral("Global/serviceLifeTime"), milliseconds);
    settings.sync();
}

// "interface member(in...)->(out...)" for every method and signal of the
// introspection data, in its order, arguments as name:type.
inline QStringList introspectedMembers(const QString& xml)
{
    QStringList result;
    QXmlStreamReader reader(xml);
    QString interface;
    QString member;
    QStringList in;
    QStringList out;
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringRef name = reader.name();
        if (reader.isStartElement()) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (name == QLatin1String("interface")) {
                interface = attributes.value(QLatin1String("name")).toString();
            } else if (name == QLatin1String("method") || name == QLatin1String("signal")) {
                member = name.toString() + QLatin1Char(' ') + attributes.value(QLatin1String("name")).toString();
                in.clear();
                out.clear();
            } else if (name == QLatin1String("arg")) {
                const QString argument = attributes.value(QLatin1String("name")).toString() + QLatin1Char(':')
                    + attributes.value(QLatin1String("type")).toString();
                // A signal's arguments go out, with or without the attribute.
                if (attributes.value(QLatin1String("direction")) == QLatin1String("out")
                    || member.startsWith(QLatin1String("signal ")))
                    out.append(argument);
                else
                    in.append(argument);
            }
        } else if (reader.isEndElement() && (name == QLatin1String("method") || name == QLatin1String("signal"))) {
            result.append(QStringLiteral("%1 %2(%3)->(%4)").arg(interface, member, in.join(QLatin1Char(',')),
                                                               out.join(QLatin1Char(','))));
        }
    }
    return result;
}

// Hands these variables of the test's environment to the bus, for the
// services it starts from now on.
inline bool updateActivationEnvironment(const QStringList& names)
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Not every test's libraries register the map type.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QMap<QString, QString> values;
    for (const QString& name : names)
        values.insert(name, environment.value(name));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(values);
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

} // namespace MarlinTest
