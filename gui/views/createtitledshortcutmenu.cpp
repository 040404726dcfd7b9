/*
 * A menu with Create shortcut and Cancel for a dropped link. It keeps the address, title and
 * destination until the user chooses, and then passes them to the file-operation client, which
 * does the work.
 */
#include "views/createtitledshortcutmenu.h"

#include "runtime/fops.h"

#include <QIcon>

namespace Marlin {

class CreateTitledShortcutMenuPrivate
{
public:
    QString url;
    QString title;
    Entry destination;
};

CreateTitledShortcutMenu::CreateTitledShortcutMenu(const QString& url, const QString& title,
                                                   const Entry& dst, QWidget* parent)
    : QMenu(parent)
    , d(new CreateTitledShortcutMenuPrivate{url, title, dst})
{
    QAction* create = addAction(QIcon::fromTheme(QStringLiteral("wrenmenuedit")),
                                tr("Create shortcut"));
    // Reads the stored values when triggered; with this as the context, the connection ends with
    // the menu.
    connect(create, &QAction::triggered, this, [this] {
        FOps::ptr()->makeTitledShortcut(d->url, d->title, d->destination);
    });
    addSeparator();
    QAction* cancel = addAction(QIcon::fromTheme(QStringLiteral("dialog-cancel")), tr("Cancel"));
    // Closes the menu without starting an operation.
    connect(cancel, &QAction::triggered, this, &QWidget::close);
}

CreateTitledShortcutMenu::~CreateTitledShortcutMenu() = default;

} // namespace Marlin
