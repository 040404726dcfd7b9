#pragma once

// The free D-Bus and stream operators of the records, which hand the work to
// the records' own member functions.

#define MARLIN_RECORD_DBUS_OPERATORS(Type)                                               \
    QDBusArgument& operator<<(QDBusArgument& argument, const Type& value)                \
    {                                                                                    \
        value.toDBusArgument(argument);                                                  \
        return argument;                                                                 \
    }                                                                                    \
    const QDBusArgument& operator>>(const QDBusArgument& argument, Type& value)          \
    {                                                                                    \
        value.fromDBusArgument(argument);                                                \
        return argument;                                                                 \
    }

#define MARLIN_RECORD_STREAM_OPERATORS(Type)                                             \
    QDataStream& operator<<(QDataStream& stream, const Type& value)                      \
    {                                                                                    \
        value.toDataStream(stream);                                                      \
        return stream;                                                                   \
    }                                                                                    \
    QDataStream& operator>>(QDataStream& stream, Type& value)                            \
    {                                                                                    \
        value.fromDataStream(stream);                                                    \
        return stream;                                                                   \
    }
