// Exec values of desktop entries with file names put in: whatever the
// template and the names, the quoted text splits back into exactly the
// argument vector, and a name given to a list code is one argument.

#include "fuzzsupport.h"
#include "wrenuidesktopentry.h"

#include <KShell>

#include <QFile>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 5);
    const QString exec = QString::fromUtf8(parts.first());
    QStringList names;
    for (int i = 1; i < parts.size(); ++i)
        names << QFile::decodeName(parts.at(i));

    const auto format = WrenUIDesktopEntry::ExecFormatString(exec)
                            .filePathList(names)
                            .icon(names.value(0))
                            .name(names.value(1))
                            .desktopFile(names.value(2));
    const QStringList args = format.arguments();
    KShell::Errors error = KShell::NoError;
    const QStringList split = KShell::splitArgs(format.toString(), KShell::NoOptions, &error);
    MARLIN_FUZZ_CHECK(error == KShell::NoError && split == args, exec);

    // Words without codes stay, and %F gives the names one by one. Inside
    // double quotes the Exec syntax unescapes backslash-backtick and
    // backslash-dollar, which the shell splitter keeps; the tests check
    // those against gio launch.
    if (exec.contains(QLatin1String("\\`")) || exec.contains(QLatin1String("\\$")))
        return 0;
    const QStringList words = KShell::splitArgs(exec, KShell::NoOptions, &error);
    if (error != KShell::NoError) {
        MARLIN_FUZZ_CHECK(args.isEmpty(), exec);
        return 0;
    }
    QStringList expected;
    for (const QString& word : words) {
        if (word == QLatin1String("%F"))
            expected += names;
        else if (!word.contains(QLatin1Char('%')))
            expected << word;
        else
            return 0;
    }
    MARLIN_FUZZ_CHECK(args == expected, exec);
    for (int i = 0; i < args.size(); ++i) {
        if (names.contains(args.at(i)))
            MARLIN_FUZZ_CHECK(QFile::decodeName(QFile::encodeName(args.at(i))) == args.at(i), exec);
    }
    return 0;
}
