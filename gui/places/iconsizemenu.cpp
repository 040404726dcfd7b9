/*
 * Offers the icon sizes as an exclusive group of checkable actions and emits iconSizeChanged()
 * when the size changes, whether by setIconSize() or by a click.
 */
#include "places/iconsizemenu.h"

#include <QActionGroup>

namespace Marlin {

class IconSizeMenuPrivate
{
public:
    IconSize current;
    QActionGroup* group = nullptr;
};

IconSizeMenu::IconSizeMenu(QWidget* parent)
    : QMenu(parent)
    , d(new IconSizeMenuPrivate)
{
    createItems();
}

IconSizeMenu::IconSizeMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
    , d(new IconSizeMenuPrivate)
{
    createItems();
}

IconSizeMenu::~IconSizeMenu() = default;

void IconSizeMenu::createItems()
{
    d->group = new QActionGroup(this);
    d->group->setExclusive(true);
    // Actions run from the highest index down, so index i sits at position nSizes - 1 - i, which
    // setIconSize() relies on.
    for (int index = IconSize::nSizes - 1; index >= 0; --index) {
        QAction* action = new QAction(IconSize::nameForIndex(index), d->group);
        action->setCheckable(true);
        action->setData(index);
    }
    addActions(d->group->actions());
    connect(this, &QMenu::triggered, this, &IconSizeMenu::slotTriggered);
}

void IconSizeMenu::setIconSize(IconSize size)
{
    const int index = size.sizeIndex();
    if (index < 0)
        return;
    QAction* item = d->group->actions().at(IconSize::nSizes - 1 - index);
    const bool wasChecked = item->isChecked();
    // setChecked() does not trigger the action, so the signal is emitted by hand below.
    item->setChecked(true);
    d->current = size;
    if (!wasChecked)
        Q_EMIT iconSizeChanged(size);
}

void IconSizeMenu::slotTriggered(QAction* a)
{
    bool ok = false;
    const int index = a->data().toInt(&ok);
    // QMenu::triggered also reports actions added to the menu from outside the group.
    if (!ok || index < 0 || index >= IconSize::nSizes || !d->group->actions().contains(a))
        return;
    const IconSize size(IconSize::sizes[index]);
    if (size == d->current)
        return;
    d->current = size;
    Q_EMIT iconSizeChanged(size);
}

} // namespace Marlin
