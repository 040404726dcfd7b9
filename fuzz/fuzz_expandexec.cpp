// Exec lines started with files of any name: each name stands whole in one
// argument of exactly one start, as itself or, from a code inside double
// quotes, quoted for the shell as gio quotes it, whatever the line and the
// name hold.
//
// Which argument the code made of a file is told exactly, not by looking
// for its path: the text of the line and other names may spell it ("%f"
// of a file "x" before the line's "y" gives the path of a file "xy"). The
// line is expanded a second time with each file taken from a twin folder
// whose name differs from the first's in one digit, a character that no
// rule of the expansion tells from a letter: the arguments must be the
// same but for those digits, and each file's digit must turn up once, in
// its whole path or its whole quoted path.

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

namespace {

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // At most three files, so one digit names each twin folder.
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 4);
    const QString exec = QString::fromUtf8(parts.first());
    const QString root = Fuzz::scratchFolder() + QStringLiteral("/exec");
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/files"));
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString folder = canonicalRoot + QStringLiteral("/files");
    // Where a path says "s" and its twin the file's digit.
    const int mark = folder.size() - 1;
    QStringList paths;
    QStringList twins;
    for (int i = 1; i < parts.size(); ++i) {
        QByteArray name = parts.at(i).left(255);
        name.replace('/', '_');
        name.replace('\0', '_');
        if (name.isEmpty() || name == "." || name == "..")
            continue;
        const QString path = folder + QLatin1Char('/') + QFile::decodeName(name);
        if (paths.contains(path))
            continue;
        QString twin = path;
        twin[mark] = QChar(ushort('0' + paths.size()));
        QDir().mkpath(twin.left(mark + 1));
        Fuzz::writeFile(path, QByteArray());
        Fuzz::writeFile(twin, QByteArray());
        paths << path;
        twins << twin;
    }

    QList<QStringList> starts;
    if (!OpenObject::expandExec(exec, paths, &starts) || starts.isEmpty())
        return 0;
    // Codes that take a file in any word: only then must every file be
    // there (names of the entry, its icon and so on are not given).
    if (exec.contains(QLatin1String("%%")))
        return 0;
    QList<QStringList> twinStarts;
    OpenObject::expandExec(exec, twins, &twinStarts);
    MARLIN_FUZZ_CHECK(twinStarts.size() == starts.size(), exec);
    // Each file's own arguments: start, argument and the place of its digit.
    struct Place
    {
        int start;
        int argument;
        int at;
    };
    QVector<QVector<Place>> places(paths.size());
    for (int s = 0; s < starts.size(); ++s) {
        const QStringList& start = starts.at(s);
        const QStringList& twinStart = twinStarts.at(s);
        MARLIN_FUZZ_CHECK(twinStart.size() == start.size(), exec);
        for (int a = 0; a < start.size(); ++a) {
            const QString& argument = start.at(a);
            const QString& twinArgument = twinStart.at(a);
            MARLIN_FUZZ_CHECK(twinArgument.size() == argument.size(), exec + QLatin1Char(' ') + argument);
            for (int i = 0; i < argument.size(); ++i) {
                if (twinArgument.at(i) == argument.at(i))
                    continue;
                const int file = twinArgument.at(i).unicode() - '0';
                MARLIN_FUZZ_CHECK(argument.at(i) == QLatin1Char('s') && file >= 0 && file < paths.size(),
                                  exec + QLatin1Char(' ') + argument);
                places[file] << Place{s, a, i};
            }
        }
    }
    for (int file = 0; file < paths.size(); ++file) {
        const QString& path = paths.at(file);
        MARLIN_FUZZ_CHECK(places.at(file).size() == 1, exec + QLatin1Char(' ') + path);
        const Place& place = places.at(file).first();
        const QString& argument = starts.at(place.start).at(place.argument);
        const QString quoted = shellQuoted(path);
        const int quotedMark = shellQuoted(path.left(mark)).size() - 1;
        const bool itself = place.at >= mark && argument.mid(place.at - mark, path.size()) == path;
        const bool asQuoted =
            place.at >= quotedMark && argument.mid(place.at - quotedMark, quoted.size()) == quoted;
        MARLIN_FUZZ_CHECK(itself || asQuoted, exec + QLatin1Char(' ') + path);
    }
    return 0;
}
