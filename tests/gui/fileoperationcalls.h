#pragma once

// What the drop tests compare with the records of the fake file-operation
// service: entries as dbusText() renders them on the bus, and the file
// operations among the calls the fake received.

#include "entry.h"
#include "entrylist.h"
#include "fakeservicecontrol.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace MarlinTest {

inline QString entryText(const Marlin::Entry& entry)
{
    return QStringLiteral("(%1, %2, %3)").arg(entry.path(), entry.localPath()).arg(entry.type());
}

inline QString entryText(const Marlin::EntryList& entries)
{
    QStringList parts;
    for (const Marlin::Entry& entry : entries)
        parts << entryText(entry);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The client's own service calls are not operations.
inline QList<RecordedCall> fileOperationCalls(const FakeServiceControl& fops)
{
    QList<RecordedCall> calls = fops.calls();
    for (int i = calls.size() - 1; i >= 0; --i) {
        if (calls.at(i).interface != QLatin1String("kavolinux.FileManager.FileOperation"))
            calls.removeAt(i);
    }
    return calls;
}

} // namespace MarlinTest
