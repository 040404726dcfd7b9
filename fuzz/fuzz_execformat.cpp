// Exec values of desktop entries with names put in, against gio's own way:
// each value quoted by GLib and put into the line, the line split by GLib.
// Whatever the template and the names, the arguments are exactly those, or
// nothing (a value that could not stand whole); a line without codes splits
// as GLib splits it; the quoted text splits back into the same vector.

#include "fuzzsupport.h"
#include "wrenuidesktopentry.h"

#include <KShell>

#include <glib.h>

#include <QFile>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

// GLib's parse of a line; false when it refuses it.
static bool glibSplit(const QString& text, QStringList* words)
{
    words->clear();
    gchar** argv = nullptr;
    gint argc = 0;
    GError* error = nullptr;
    if (!g_shell_parse_argv(text.toUtf8().constData(), &argc, &argv, &error)) {
        g_clear_error(&error);
        return false;
    }
    for (gint i = 0; i < argc; ++i)
        *words << QString::fromUtf8(argv[i]);
    g_strfreev(argv);
    return true;
}

static QString glibQuote(const QString& value)
{
    gchar* quoted = g_shell_quote(value.toUtf8().constData());
    const QString result = QString::fromUtf8(quoted);
    g_free(quoted);
    return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 5);
    // Both sides as UTF-8: GLib takes bytes, the values here are texts.
    const QString exec = QString::fromUtf8(parts.first());
    QStringList names;
    for (int i = 1; i < parts.size(); ++i)
        names << QString::fromUtf8(parts.at(i));
    if (exec.contains(QChar(0)) || names.join(QString()).contains(QChar(0)))
        return 0;
    const QString icon = names.value(0);
    const QString name = names.value(1);
    const QString desktopFile = names.value(2);

    const auto format = WrenUIDesktopEntry::ExecFormatString(exec)
                            .filePathList(names)
                            .icon(icon)
                            .name(name)
                            .desktopFile(desktopFile);
    const QStringList args = format.arguments();
    KShell::Errors error = KShell::NoError;
    const QStringList split = KShell::splitArgs(format.toString(), KShell::NoOptions, &error);
    MARLIN_FUZZ_CHECK(error == KShell::NoError && split == args, exec);

    // gio's line: "%f" and "%u" the next name, "%F" and "%U" the rest, each
    // quoted; "%%" one "%"; a "%" at the end stays; other codes vanish.
    QString line;
    int next = 0;
    for (int i = 0; i < exec.size(); ++i) {
        if (exec.at(i) != QLatin1Char('%') || i + 1 == exec.size()) {
            line += exec.at(i);
            continue;
        }
        const QChar code = exec.at(++i);
        // A code is one character, also beyond the basic plane.
        if (code.isHighSurrogate() && i + 1 < exec.size() && exec.at(i + 1).isLowSurrogate())
            ++i;
        if (code == QLatin1Char('%')) {
            line += QLatin1Char('%');
        } else if (code == QLatin1Char('f') || code == QLatin1Char('u')) {
            if (next < names.size())
                line += glibQuote(names.at(next++));
        } else if (code == QLatin1Char('F') || code == QLatin1Char('U')) {
            QStringList quoted;
            for (; next < names.size(); ++next)
                quoted << glibQuote(names.at(next));
            line += quoted.join(QLatin1Char(' '));
        } else if (code == QLatin1Char('i') && !icon.isEmpty()) {
            line += QStringLiteral("--icon ") + glibQuote(icon);
        } else if (code == QLatin1Char('c') && !name.isEmpty()) {
            line += glibQuote(name);
        } else if (code == QLatin1Char('k') && !desktopFile.isEmpty()) {
            line += glibQuote(desktopFile);
        }
    }
    QStringList gio;
    const bool gioSplits = glibSplit(line, &gio);
    if (!args.isEmpty())
        MARLIN_FUZZ_CHECK(gioSplits && args == gio, exec);
    // Without codes nothing is refused that GLib takes.
    if (!exec.contains(QLatin1Char('%')))
        MARLIN_FUZZ_CHECK(args == gio, exec);
    return 0;
}
