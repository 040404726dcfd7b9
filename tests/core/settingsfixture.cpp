// Helper process for the settings tests: another writer of the settings
// file, and a probe of the kiosk and administrator rules as seen by the
// user it runs as.
//
//   settingsfixture set KEY=VALUE...   write keys (VALUE "@list:a,b", "@empty"
//                                      for string lists), "-KEY" removes
//   settingsfixture get KEY            print a key's value as text
//   settingsfixture probe              print the rules, one per line

#include "runtime/settings.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>

using namespace Marlin;

namespace {

void print(const QString& name, const QString& value)
{
    printf("%s=%s\n", qPrintable(name), qPrintable(value));
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString mode = args.takeFirst();

    if (mode == QLatin1String("set")) {
        QSettings file(QStringLiteral("norvale"), QStringLiteral("marlin"));
        for (const QString& arg : qAsConst(args)) {
            if (arg.startsWith(QLatin1Char('-'))) {
                file.remove(arg.mid(1));
                continue;
            }
            const QString key = arg.section(QLatin1Char('='), 0, 0);
            const QString value = arg.section(QLatin1Char('='), 1);
            if (value == QLatin1String("@empty"))
                file.setValue(key, QStringList());
            else if (value.startsWith(QLatin1String("@list:")))
                file.setValue(key, value.mid(6).split(QLatin1Char(',')));
            else
                file.setValue(key, value);
        }
        file.sync();
        return file.status() == QSettings::NoError ? 0 : 1;
    }
    if (mode == QLatin1String("get") && args.size() == 1) {
        QSettings file(QStringLiteral("norvale"), QStringLiteral("marlin"));
        const QVariant value = file.value(args.first());
        printf("%s\n", qPrintable(value.type() == QVariant::StringList
                                      ? value.toStringList().join(QLatin1Char(','))
                                      : value.toString()));
        return 0;
    }
    if (mode == QLatin1String("probe")) {
        Settings* settings = Settings::ptr();
        print(QStringLiteral("kiosk"), yesNo(settings->isKioskMode()));
        print(QStringLiteral("admin"), yesNo(settings->isAdmin()));
        print(QStringLiteral("hiddenTreeItems"), settings->hiddenTreeItems().join(QLatin1Char(',')));
        print(QStringLiteral("useMetaInfoForDirNames"), yesNo(settings->useMetaInfoForDirNames()));
        print(QStringLiteral("execs"), settings->kioskExecs().join(QLatin1Char('|')));
        fflush(stdout);
        return 0;
    }
    return 2;
}
