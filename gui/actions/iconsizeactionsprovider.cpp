/*
 * Turns zoom keys and Ctrl with the wheel into step signals, and passes on the sizes picked in a
 * submenu. The shortcut actions and the event filter both sit on one target widget, and
 * setTargetWidget() moves them together. The provider keeps no size of its own beyond what the
 * submenu shows.
 */
#include "actions/iconsizeactionsprovider.h"

#include "places/iconsizemenu.h"

#include <QAction>
#include <QActionGroup>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include <cstdlib>

namespace Marlin {

class IconSizeActionsProviderPrivate
{
public:
    QActionGroup* zoomActions = nullptr;
    // Made without parent so that no widget can take it along.
    std::unique_ptr<IconSizeMenu> iconSizeMenu;
    // Not owned; the pointer clears itself when the widget goes first.
    QPointer<QWidget> targetWidget;
};

IconSizeActionsProvider::IconSizeActionsProvider(QObject* parent)
    : QObject(parent)
    , d(new IconSizeActionsProviderPrivate)
{
    d->zoomActions = new QActionGroup(this);
    // Ctrl+= is listed beside the standard zoom-in key because on many layouts it is the plus key
    // without Shift.
    const struct
    {
        QKeySequence keys;
        bool increase;
    } zooms[] = {
        {QKeySequence(QKeySequence::ZoomIn), true},
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), true},
        {QKeySequence(QKeySequence::ZoomOut), false},
    };
    for (const auto& zoom : zooms) {
        QAction* action = new QAction(this);
        action->setShortcut(zoom.keys);
        // The keys work only while the target or one of its children has the focus, so two views
        // in one window don't compete for them.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        d->zoomActions->addAction(action);
        if (zoom.increase)
            connect(action, &QAction::triggered, this, &IconSizeActionsProvider::increaseIconSize);
        else
            connect(action, &QAction::triggered, this, &IconSizeActionsProvider::decreaseIconSize);
    }

    d->iconSizeMenu.reset(new IconSizeMenu(tr("Icon size")));
    connect(d->iconSizeMenu.get(), &IconSizeMenu::iconSizeChanged, this,
            &IconSizeActionsProvider::iconSizeChanged);
}

// The actions leave the target with their group; the menu goes with d.
IconSizeActionsProvider::~IconSizeActionsProvider() = default;

void IconSizeActionsProvider::setIconSize(IconSize size)
{
    d->iconSizeMenu->setIconSize(size);
}

void IconSizeActionsProvider::setTargetWidget(QWidget* widget)
{
    // Setting the same widget again must not add the actions and the filter anew.
    if (d->targetWidget == widget)
        return;
    // Null when the old target was destroyed in the meantime; there is nothing to detach then.
    if (d->targetWidget) {
        for (QAction* action : d->zoomActions->actions())
            d->targetWidget->removeAction(action);
        d->targetWidget->removeEventFilter(this);
    }
    d->targetWidget = widget;
    if (widget) {
        widget->addActions(d->zoomActions->actions());
        widget->installEventFilter(this);
    }
}

QList<QAction*> IconSizeActionsProvider::actions() const
{
    return {d->iconSizeMenu->menuAction()};
}

bool IconSizeActionsProvider::eventFilter(QObject* watched, QEvent* event)
{
    // Other events take the normal path; the filter must not swallow them.
    if (event->type() != QEvent::Wheel || !d->targetWidget || watched != d->targetWidget)
        return QObject::eventFilter(watched, event);
    const QWheelEvent* wheel = static_cast<QWheelEvent*>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier))
        return QObject::eventFilter(watched, event);
    // The component of larger magnitude, the vertical one on a tie.
    const QPoint angle = wheel->angleDelta();
    // An angle of (-120, 30) gives -120 and so a decrease; (120, -120) is a tie, takes y and also
    // decreases.
    const int delta = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    if (delta < 0)
        Q_EMIT decreaseIconSize();
    else if (delta > 0)
        Q_EMIT increaseIconSize();
    // Consumed even when the delta is 0, so that the widget doesn't scroll while Ctrl is held.
    return true;
}

} // namespace Marlin
