#include "toollog.h"

#include <QDir>
#include <QFile>

namespace MarlinTest {

QStringList takeToolLog(const QString& folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Without the removal, the next call would return these lines again.
    file.remove();
    return lines;
}

bool writeToolOutput(const QString& folder, const QString& name, const QByteArray& output)
{
    QFile file(QDir(folder).filePath(name));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(output) == output.size();
}

} // namespace MarlinTest
