#include "standinscript.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace MarlinTest {

void writeStandinScript(const QString& folder, const QStringList& lines)
{
    // Clearing the folder also drops the old count, so standinStarts() returns 0 until the next
    // start.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/script"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
}

int standinStarts(const QString& folder)
{
    QFile file(folder + QStringLiteral("/count"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

} // namespace MarlinTest
