#pragma once

#include <QDataStream>
#include <QList>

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

// A list's stream form is a count and its elements. The count is only what
// the stream claims: nothing is reserved for it, and reading ends with the
// stream, which leaves an empty list, as Qt's own list reader does.
template<typename T>
QDataStream& readRecordList(QDataStream& stream, QList<T>& list)
{
    list.clear();
    quint32 count = 0;
    stream >> count;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        T value;
        stream >> value;
        if (stream.status() != QDataStream::Ok)
            break;
        list.append(value);
    }
    if (stream.status() != QDataStream::Ok)
        list.clear();
    return stream;
}

#define MARLIN_RECORD_LIST_STREAM_READER(Type)                                           \
    QDataStream& operator>>(QDataStream& stream, QList<Type>& list)                      \
    {                                                                                    \
        return readRecordList(stream, list);                                             \
    }
