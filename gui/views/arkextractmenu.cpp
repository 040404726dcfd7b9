/*
 * A menu with Extract and Cancel, shown for a drag that came from an archiver. The constructor
 * stores the D-Bus names and the destination as given; extract() checks both names and then sends
 * one method call with the target path. The two checks follow the D-Bus naming syntax and do not
 * ask whether such a service is running.
 */
#include "views/arkextractmenu.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QIcon>

namespace Marlin {

namespace {

// Plain ASCII ranges, since QChar::isLetter() would let through letters such as é that D-Bus names
// cannot hold. Bus names may contain a hyphen, object paths may not.
bool isNameCharacter(QChar c, bool withHyphen)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
        || (withHyphen && u == '-');
}

} // namespace

class ArkExtractMenuPrivate
{
public:
    QString dbusService;
    QString dbusPath;
    Entry destination;
};

ArkExtractMenu::ArkExtractMenu(const QString& dbusService, const QString& dbusPath,
                               const Entry& dst, QWidget* parent)
    : QMenu(parent)
    , d(new ArkExtractMenuPrivate{dbusService, dbusPath, dst})
{
    QAction* extractAction =
        addAction(QIcon::fromTheme(QStringLiteral("archive-extract")), tr("Extract"));
    connect(extractAction, &QAction::triggered, this, &ArkExtractMenu::extract);
    addSeparator();
    QAction* cancel = addAction(QIcon::fromTheme(QStringLiteral("dialog-cancel")), tr("Cancel"));
    connect(cancel, &QAction::triggered, this, &QWidget::close);
}

ArkExtractMenu::~ArkExtractMenu() = default;

bool ArkExtractMenu::isValidBusName(const QString& name)
{
    // D-Bus limits a bus name to 255 characters.
    if (name.isEmpty() || name.size() > 255)
        return false;
    // Unique names, given out by the bus, start with a colon. It is cut off before splitting:
    // ":1.42" becomes "1" and "42".
    const bool unique = name.startsWith(QLatin1Char(':'));
    const QStringList elements = name.mid(unique ? 1 : 0).split(QLatin1Char('.'));
    // A bus name needs at least one dot, so "ark" alone is refused.
    if (elements.size() < 2)
        return false;
    for (const QString& element : elements) {
        if (element.isEmpty())
            return false;
        // Just unique names may have elements that begin with a digit: ":1.42" passes, "org.7zip"
        // does not.
        if (!unique && element.at(0).isDigit())
            return false;
        for (QChar c : element) {
            if (!isNameCharacter(c, true))
                return false;
        }
    }
    return true;
}

bool ArkExtractMenu::isValidObjectPath(const QString& path)
{
    // The root path is taken out first, because splitting what follows its slash gives one empty
    // element, which the loop refuses.
    if (path == QLatin1String("/"))
        return true;
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    const QStringList elements = path.mid(1).split(QLatin1Char('/'));
    for (const QString& element : elements) {
        // Catches doubled and trailing slashes: "/a//b" and "/a/" both split into an empty
        // element.
        if (element.isEmpty())
            return false;
        for (QChar c : element) {
            if (!isNameCharacter(c, false))
                return false;
        }
    }
    return true;
}

void ArkExtractMenu::extract()
{
    // The names come from whichever program started the drag.
    if (!isValidBusName(d->dbusService) || !isValidObjectPath(d->dbusPath)) {
        qWarning().noquote() << "Not an archiver to extract from:" << d->dbusService << d->dbusPath;
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        d->dbusService, d->dbusPath, QStringLiteral("org.kde.ark.DndExtract"),
        QStringLiteral("extractSelectedFilesTo"));
    call << d->destination.archiveMountPointOrLocalPath();
    // The archiver writes the files itself and its answer tells nothing we
    // use: do not hold the user interface until it comes.
    QDBusConnection::sessionBus().send(call);
}

} // namespace Marlin
