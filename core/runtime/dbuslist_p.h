#pragma once

#include <QDBusArgument>
#include <QList>

namespace Marlin {

// D-Bus arrays of records, in list order. Reading replaces the list's
// contents and starts each element from a default-made record.
template<typename T>
QDBusArgument& writeDBusList(QDBusArgument& argument, const QList<T>& list)
{
    argument.beginArray(qMetaTypeId<T>());
    for (const T& value : list)
        argument << value;
    argument.endArray();
    return argument;
}

template<typename T>
const QDBusArgument& readDBusList(const QDBusArgument& argument, QList<T>& list)
{
    list.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        T value;
        argument >> value;
        list.append(value);
    }
    argument.endArray();
    return argument;
}

} // namespace Marlin
