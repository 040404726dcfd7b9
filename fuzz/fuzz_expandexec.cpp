// Exec lines started with files of any name: each name stands whole in one
// argument of exactly one start, as itself or, from a code inside double
// quotes, quoted for the shell as gio quotes it, whatever the line and the
// name hold.

#include "fuzzsupport.h"
#include "openobject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 4);
    const QString exec = QString::fromUtf8(parts.first());
    const QString folder = Fuzz::scratchFolder() + QStringLiteral("/files");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    QStringList paths;
    for (int i = 1; i < parts.size(); ++i) {
        QByteArray name = parts.at(i).left(255);
        name.replace('/', '_');
        name.replace('\0', '_');
        if (name.isEmpty() || name == "." || name == "..")
            continue;
        const QString path = canonicalFolder + QLatin1Char('/') + QFile::decodeName(name);
        if (paths.contains(path))
            continue;
        Fuzz::writeFile(path, QByteArray());
        paths << path;
    }

    QList<QStringList> starts;
    if (!OpenObject::expandExec(exec, paths, &starts) || starts.isEmpty())
        return 0;
    // Codes that take a file in any word: only then must every file be
    // there (names of the entry, its icon and so on are not given).
    if (exec.contains(QLatin1String("%%")))
        return 0;
    for (const QString& path : qAsConst(paths)) {
        QString quoted = path;
        quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        quoted = QLatin1Char('\'') + quoted + QLatin1Char('\'');
        int startsWithIt = 0;
        for (const QStringList& start : qAsConst(starts)) {
            bool found = false;
            for (const QString& argument : start)
                found = found || argument.contains(path) || argument.contains(quoted);
            startsWithIt += found ? 1 : 0;
        }
        // A name may hold another as its start ("a" and "ab"): then more.
        bool prefix = false;
        for (const QString& other : qAsConst(paths))
            prefix = prefix || (other != path && other.startsWith(path));
        MARLIN_FUZZ_CHECK(startsWithIt == 1 || (prefix && startsWithIt >= 1), exec + QLatin1Char(' ') + path);
    }
    return 0;
}
