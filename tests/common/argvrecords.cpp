/*
 * Puts the recorder on PATH under chosen names and reads back what it wrote. installArgvRecorder()
 * comes first, as it sets the environment that started programs inherit; the records then pile up
 * in one folder, where they are counted or taken away.
 */
#include "argvrecords.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace MarlinTest {

bool installArgvRecorder(const QString& folder, const QStringList& names)
{
    const QDir dir(folder);
    if (!dir.mkpath(QStringLiteral("bin")) || !dir.mkpath(QStringLiteral("records")))
        return false;
    for (const QString& name : names) {
        const QString link = dir.filePath(QStringLiteral("bin/") + name);
        // QFile::link() does not replace an existing file, so a link from an earlier install goes
        // first.
        QFile::remove(link);
        if (!QFile::link(QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/common/argvrecorder"), link))
            return false;
    }
    qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));
    qputenv("MARLIN_RECORDER_DIR", QFile::encodeName(dir.filePath(QStringLiteral("records"))));
    return true;
}

static QStringList recordFiles(const QString& folder)
{
    // Hidden files are left out, so a record still under its temporary dotted name is not seen.
    // Names begin with seconds and padded nanoseconds, so name order is time order.
    return QDir(folder + QStringLiteral("/records")).entryList(QDir::Files, QDir::Name);
}

int argvRecordCount(const QString& folder)
{
    return recordFiles(folder).size();
}

QList<ArgvRecord> takeArgvRecords(const QString& folder)
{
    QList<ArgvRecord> records;
    for (const QString& name : recordFiles(folder)) {
        QFile f(folder + QStringLiteral("/records/") + name);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> fields = f.readAll().split('\0');
        f.remove();
        // Each field ends in a NUL, so the split leaves an empty piece at the end: two fields give
        // three pieces.
        fields.removeLast();
        if (fields.size() < 4)
            continue;
        const auto unset = [](const QByteArray& v) { return v == "\x01" ? QByteArray() : v; };
        ArgvRecord r;
        r.workingDir = fields.takeFirst();
        r.startupId = unset(fields.takeFirst());
        r.activationToken = unset(fields.takeFirst());
        r.program = fields.takeFirst();
        r.arguments = fields;
        // The recorder ends the file name with its pid: "1000.000000005-42" gives 42.
        r.pid = name.mid(name.lastIndexOf(QLatin1Char('-')) + 1).toLongLong();
        records << r;
    }
    return records;
}

bool argvStartsPending(const QString& folder)
{
    const QByteArray variable =
        "MARLIN_RECORDER_DIR=" + QFile::encodeName(QDir(folder).filePath(QStringLiteral("records"))) + '\0';
    const QString self = QString::number(::getpid());
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : processes) {
        if (pid == self || !pid.at(0).isDigit())
            continue;
        // A process that has ended shows no environment.
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environment.open(QIODevice::ReadOnly))
            continue;
        // The NULs on both sides make the whole entry match: the first variable gets one put
        // before it, and a folder "records2" does not pass for "records".
        const QByteArray bytes = '\0' + environment.readAll();
        if (bytes.contains('\0' + variable))
            return true;
    }
    return false;
}

} // namespace MarlinTest
