#pragma once

#include "entry.h"

#include <QList>
#include <QMetaType>
#include <QVector>

namespace Marlin {

class EntryPropertySet;
class PropertyDataHolder;

// One queued refinement: the sets of one holder to refine for an entry.
struct EntryPropertyRequest
{
    QVector<EntryPropertySet*> propertySets;
    PropertyDataHolder* holder = nullptr;
    Entry entry;
    // The slots of propertySets in the holder, as bits, and the holder's
    // generation when the request was queued: a holder cleared meanwhile
    // keeps its cleared marks.
    quint64 setBits = 0;
    quint64 generation = 0;
};

using EntryPropertyRequestList = QList<EntryPropertyRequest>;

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::EntryPropertyRequest)
Q_DECLARE_METATYPE(Marlin::EntryPropertyRequestList)
