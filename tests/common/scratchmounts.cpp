#include "scratchmounts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <sys/mount.h>
#include <unistd.h>

namespace MarlinTest {

namespace {

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool done = process.waitForFinished(60000);
    if (done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    const QByteArray output = process.readAll();
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), output.constData());
    return false;
}

} // namespace

bool mountTmpfs(const QString& path, qint64 size, const QString& extraOptions)
{
    QString options = QStringLiteral("size=%1,mode=0755").arg(size);
    if (!extraOptions.isEmpty())
        options += QLatin1Char(',') + extraOptions;
    return QDir().mkpath(path)
        && ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0,
                   options.toLatin1().constData())
        == 0;
}

bool mountImage(const QString& image, const QString& path, const QString& type, qint64 size)
{
    QFile file(image);
    if (!QDir().mkpath(path) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.resize(size))
        return false;
    file.close();
    QStringList mkfs;
    if (type == QLatin1String("ext4"))
        mkfs << QStringLiteral("-q") << QStringLiteral("-F");
    else if (type == QLatin1String("xfs"))
        mkfs << QStringLiteral("-q") << QStringLiteral("-f");
    else if (type == QLatin1String("btrfs"))
        mkfs << QStringLiteral("-q") << QStringLiteral("-f");
    mkfs << image;
    return run(QStringLiteral("mkfs.") + type, mkfs)
        && run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, path});
}

bool remountReadOnly(const QString& path)
{
    return ::mount(nullptr, QFile::encodeName(path).constData(), nullptr,
                   MS_REMOUNT | MS_RDONLY, nullptr)
        == 0;
}

} // namespace MarlinTest
