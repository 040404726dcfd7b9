#pragma once

#include <QDataStream>
#include <QMetaType>
#include <QVariant>

namespace Marlin {

// Registers a place record's flags type under its full name the first time
// it is needed, with its value as an unsigned 32-bit number as its stream
// form, so that the records' stream form can be written as well as read.
template<typename Flags>
void ensurePlaceFlagsType(const char* name)
{
    static const bool registered = [name] {
        qRegisterMetaType<Flags>(name);
        qRegisterMetaTypeStreamOperators<Flags>(name);
        return true;
    }();
    Q_UNUSED(registered);
}

// Reads one variant of a place record's stream form. The stored type is
// looked at before anything is loaded: a type that a record cannot hold (a
// GUI type, another program's type) sets the stream's status to corrupt
// data and gives false, as does a short stream.
bool readPlaceVariant(QDataStream& stream, QVariant& value);

// The flags of a stream form: the variant's value when it holds the flags
// type or converts to it, else none.
template<typename Flags>
Flags placeFlagsFromVariant(const QVariant& value)
{
    return qvariant_cast<Flags>(value);
}

} // namespace Marlin
