#pragma once

// The test's side of argvrecorder: the program on PATH under given names,
// and the starts it recorded.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace MarlinTest {

struct ArgvRecord
{
    QByteArray workingDir;
    // Null when unset.
    QByteArray startupId;
    QByteArray activationToken;
    QByteArray program;
    QList<QByteArray> arguments;
    // The started process; detached starts get rising ids in the order
    // they were made, while their records may land in any order.
    qint64 pid = 0;
};

// Links the recorder under each name in folder/bin, puts that first on
// PATH and records into folder/records.
bool installArgvRecorder(const QString& folder, const QStringList& names);

// The starts recorded since the last call, oldest first; they are removed.
QList<ArgvRecord> takeArgvRecords(const QString& folder);

// How many starts are waiting.
int argvRecordCount(const QString& folder);

// Whether a start already made may still leave a record: a live process
// other than this one that has folder's records in its environment (the
// recorder, or a shell or launcher that is to run it). A start returns once
// its program runs, so after the call that starts them and no start
// pending, the records are all there: one start too many shows without
// waiting for it.
bool argvStartsPending(const QString& folder);

} // namespace MarlinTest
