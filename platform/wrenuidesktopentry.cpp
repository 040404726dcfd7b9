#include "wrenuidesktopentry.h"

#include <KConfigGroup>
#include <KDesktopFile>

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSharedData>
#include <QStandardPaths>
#include <QUrl>

class WrenUIDesktopEntryPrivate : public QSharedData
{
public:
    QString filePath;
    bool valid = false;
    // Values of the main group, already resolved for the current locale.
    QMap<QString, QString> values;

    void parse();
};

void WrenUIDesktopEntryPrivate::parse()
{
    valid = false;
    values.clear();
    if (filePath.isEmpty())
        return;
    const QFileInfo info(filePath);
    if (!info.isFile() || !info.isReadable())
        return;
    KDesktopFile file(filePath);
    if (!file.hasGroup("Desktop Entry"))
        return;
    const KConfigGroup group = file.desktopGroup();
    const QStringList keys = group.keyList();
    for (const QString& key : keys)
        values.insert(key, group.readEntry(key, QString()));
    valid = true;
}

WrenUIDesktopEntry::WrenUIDesktopEntry()
    : d(new WrenUIDesktopEntryPrivate)
{
}

WrenUIDesktopEntry::WrenUIDesktopEntry(const QString& filePath)
    : d(new WrenUIDesktopEntryPrivate)
{
    d->filePath = filePath;
    d->parse();
}

WrenUIDesktopEntry::WrenUIDesktopEntry(const WrenUIDesktopEntry& other) = default;
WrenUIDesktopEntry& WrenUIDesktopEntry::operator=(const WrenUIDesktopEntry& other) = default;
WrenUIDesktopEntry::~WrenUIDesktopEntry() = default;

void WrenUIDesktopEntry::load()
{
    d->parse();
}

bool WrenUIDesktopEntry::isValid() const
{
    return d->valid;
}

static bool listedDesktop(const QString& list)
{
    const QStringList current = qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                                    .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QStringList listed = list.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& desktop : current) {
        if (listed.contains(desktop, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

static bool isTrue(const QString& value)
{
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool WrenUIDesktopEntry::isSuitable(SuitableError* error) const
{
    auto fail = [error](SuitableError e) {
        if (error)
            *error = e;
        return false;
    };
    if (!d->valid)
        return fail(NotValid);
    if (isTrue(d->values.value(QStringLiteral("Hidden"))))
        return fail(Hidden);
    const QString onlyShowIn = d->values.value(QStringLiteral("OnlyShowIn"));
    if (!onlyShowIn.isEmpty() && !listedDesktop(onlyShowIn))
        return fail(NotShownInDesktop);
    const QString notShowIn = d->values.value(QStringLiteral("NotShowIn"));
    if (!notShowIn.isEmpty() && listedDesktop(notShowIn))
        return fail(NotShownInDesktop);
    const QString tryExec = getTryExec();
    if (!tryExec.isEmpty()) {
        const bool found = tryExec.startsWith(QLatin1Char('/'))
                               ? QFileInfo(tryExec).isExecutable()
                               : !QStandardPaths::findExecutable(tryExec).isEmpty();
        if (!found)
            return fail(TryExecMissing);
    }
    if (error)
        *error = NoError;
    return true;
}

bool WrenUIDesktopEntry::isDisplayable(DisplayableError* error) const
{
    auto fail = [error](DisplayableError e) {
        if (error)
            *error = e;
        return false;
    };
    if (!d->valid)
        return fail(NotDisplayableInvalid);
    if (isTrue(d->values.value(QStringLiteral("Hidden"))))
        return fail(NotDisplayableHidden);
    if (getNoDisplay())
        return fail(NotDisplayableNoDisplay);
    const QString onlyShowIn = d->values.value(QStringLiteral("OnlyShowIn"));
    if (!onlyShowIn.isEmpty() && !listedDesktop(onlyShowIn))
        return fail(NotDisplayableInDesktop);
    const QString notShowIn = d->values.value(QStringLiteral("NotShowIn"));
    if (!notShowIn.isEmpty() && listedDesktop(notShowIn))
        return fail(NotDisplayableInDesktop);
    if (error)
        *error = Displayable;
    return true;
}

QString WrenUIDesktopEntry::getType() const
{
    return d->values.value(QStringLiteral("Type"));
}

QString WrenUIDesktopEntry::getExec() const
{
    return d->values.value(QStringLiteral("Exec"));
}

QString WrenUIDesktopEntry::getTryExec() const
{
    return d->values.value(QStringLiteral("TryExec"));
}

bool WrenUIDesktopEntry::getTerminal() const
{
    return isTrue(d->values.value(QStringLiteral("Terminal")));
}

QString WrenUIDesktopEntry::getBestAvailableName() const
{
    return d->values.value(QStringLiteral("Name"));
}

QString WrenUIDesktopEntry::getBestAvailableGenericName() const
{
    return d->values.value(QStringLiteral("GenericName"));
}

QString WrenUIDesktopEntry::getBestAvailableComment() const
{
    return d->values.value(QStringLiteral("Comment"));
}

QString WrenUIDesktopEntry::getBestAvailableIcon() const
{
    return d->values.value(QStringLiteral("Icon"));
}

QString WrenUIDesktopEntry::getFilePath() const
{
    return d->filePath;
}

QString WrenUIDesktopEntry::getURL() const
{
    return d->values.value(QStringLiteral("URL"));
}

QString WrenUIDesktopEntry::getAbsoluteURL() const
{
    const QString url = getURL().trimmed();
    if (url.isEmpty())
        return QString();
    if (url.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(url);
    if (url == QLatin1String("~") || url.startsWith(QLatin1String("~/")))
        return QDir::cleanPath(QDir::homePath() + url.mid(1));
    // A scheme is letters, digits, "+", "-" and "." before the first ":",
    // longer than one letter so that nothing passes for a drive name.
    const int colon = url.indexOf(QLatin1Char(':'));
    const int slash = url.indexOf(QLatin1Char('/'));
    if (colon > 1 && (slash < 0 || colon < slash)) {
        const QUrl parsed(url);
        if (parsed.isLocalFile())
            return QDir::cleanPath(parsed.toLocalFile());
        return url;
    }
    const QString folder = QFileInfo(d->filePath).absolutePath();
    return QDir::cleanPath(folder + QLatin1Char('/') + url);
}

bool WrenUIDesktopEntry::getNoDisplay() const
{
    return isTrue(d->values.value(QStringLiteral("NoDisplay")));
}

QStringList WrenUIDesktopEntry::getMimeType() const
{
    QStringList types;
    const QStringList items = d->values.value(QStringLiteral("MimeType")).split(QLatin1Char(';'));
    for (const QString& item : items) {
        const QString type = item.trimmed();
        if (!type.isEmpty())
            types.append(type);
    }
    return types;
}

QString WrenUIDesktopEntry::getEntry(const QString& key) const
{
    return d->values.value(key);
}

QStringList WrenUIDesktopEntry::getAllAppDesktopEntrySearchPaths()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}
