#pragma once

// The starts that the recorder saw, in the order they were made: detached
// starts get rising process ids, while their records may land in any order.

#include "argvrecords.h"

#include <QTest>

#include <algorithm>

namespace MarlinTest {

using Argv = QList<QByteArray>;

// Waits until count starts are recorded and no start made is still to
// leave its record, so that one too many shows too; takes them all.
inline QList<Argv> takeStartsInOrder(const QString& folder, int count)
{
    (void)QTest::qWaitFor([&] { return argvRecordCount(folder) >= count; }, 30000);
    (void)QTest::qWaitFor([&] { return !argvStartsPending(folder); }, 30000);
    QList<ArgvRecord> records = takeArgvRecords(folder);
    std::sort(records.begin(), records.end(), [](const ArgvRecord& a, const ArgvRecord& b) { return a.pid < b.pid; });
    QList<Argv> result;
    for (const ArgvRecord& r : qAsConst(records))
        result << (Argv{r.program} + r.arguments);
    return result;
}

// The expected start with each word "*" taken from the actual one at the
// same place: a word that the test leaves open.
inline Argv filledIn(Argv expected, const Argv& actual)
{
    for (int i = 0; i < expected.size() && i < actual.size(); ++i)
        if (expected.at(i) == "*")
            expected[i] = actual.at(i);
    return expected;
}

} // namespace MarlinTest
