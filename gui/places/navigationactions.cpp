/*
 * Ties three actions and two history menus to a Navigation that can be swapped. setNavigation
 * drops the old connections, copies the present state and then follows the signals of the new one.
 * When the history moves, the menus are filled again, and each item stores how many steps away its
 * entry is. Choosing an item passes that number to back or forward, whose signals fill the menus
 * once more. Changes reported by the entry watcher refresh the icons in between.
 */
#include "places/navigationactions.h"

#include "mounting/entrywatcher.h"
#include "places/navigation.h"
#include "models/props.h"
#include "actions/shortcutshandler.h"
#include "shortcutsmodel.h"
#include "vfs.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMultiMap>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

namespace Marlin {

// The menus are held by QPointer because a parent widget may delete them first, and the Navigation
// because it may go before the actions do. The maps are multimaps because one entry can occur
// several times in a history.
class NavigationActionsPrivate
{
public:
    QAction* back = nullptr;
    QAction* forward = nullptr;
    QAction* up = nullptr;
    QPointer<QMenu> backMenu;
    QPointer<QMenu> forwardMenu;
    QMultiMap<Entry, QAction*> backItems;
    QMultiMap<Entry, QAction*> forwardItems;
    QPointer<Navigation> navigation;
    QList<QMetaObject::Connection> connections;

    // The history's items, n steps away each.
    void fill(QMenu* menu, QMultiMap<Entry, QAction*>& items, const EntryList& entries)
    {
        // clear() deletes the menu's own items, so the map that points to them must be emptied
        // along with it, or menuEntryChanged would reach deleted actions.
        menu->clear();
        items.clear();
        VFS* vfs = VFS::ptr();
        for (int n = 1; n <= entries.size(); ++n) {
            const Entry& entry = entries.at(n - 1);
            // A name's "&" is no mnemonic.
            QString text = entry.path();
            // R&D becomes R&&D, which the menu draws as R&D.
            text.replace(QLatin1Char('&'), QLatin1String("&&"));
            QAction* item = menu->addAction(Props::ptr()->icon(entry), text);
            // The steps to jump, counted from 1; the menu handlers read it back. It holds as long
            // as the list is ordered nearest first.
            item->setData(n);
            items.insert(entry, item);
            if (!vfs->isEntryInDavsResource(entry))
                vfs->entryWatcher()->addEntry(entry);
        }
    }
};

namespace {

QAction* createAction(QObject* parent, const char* icon, const char* rtlIcon, const QString& text,
                      const char* objectName, const QList<QKeySequence>& keys, const char* id)
{
    // Back and Forward swap their arrows in right-to-left layouts. The direction is read once,
    // when the action is made.
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    auto* action = new QAction(QIcon::fromTheme(QLatin1String(rtl ? rtlIcon : icon)), text, parent);
    action->setObjectName(QLatin1String(objectName));
    // Set before the action is registered, so that the registry receives it with its default keys.
    action->setShortcuts(keys);
    ShortcutsHandler::get()->registerAction(QLatin1String(id), action,
                                            NavigationActions::tr("General"));
    return action;
}

// A menu's items are deleted when it is filled again, which the jump of an
// item does; the item is read a turn of the event loop after it was chosen.
void connectLater(QMenu* menu, NavigationActions* actions,
                  void (NavigationActions::*slot)(QAction*))
{
    QObject::connect(menu, &QMenu::triggered, actions, [actions, slot](QAction* item) {
        // Becomes null if the menu is filled again before the timer fires; the choice is then
        // dropped. The timer has actions as its context, so nothing runs after they are destroyed.
        QPointer<QAction> guard(item);
        QTimer::singleShot(0, actions, [actions, slot, guard] {
            if (guard)
                (actions->*slot)(guard);
        });
    });
}

} // namespace

NavigationActions::NavigationActions(Navigation* navigation, QObject* parent)
    : QObject(parent)
    , d(new NavigationActionsPrivate)
{
    d->back = createAction(this, "go-previous", "go-next", tr("Back"), "navigation_back",
                           {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT + Qt::Key_Left)},
                           "window.2view.3back");
    // parentWidget is the nearest widget among the action's ancestors. Without one the menu has no
    // parent, and the destructor deletes it.
    d->backMenu = new QMenu(d->back->parentWidget());
    d->back->setMenu(d->backMenu);
    d->forward = createAction(this, "go-next", "go-previous", tr("Forward"), "navigation_forward",
                              {QKeySequence(Qt::ALT + Qt::Key_Right)}, "window.2view.3forward");
    d->forwardMenu = new QMenu(d->forward->parentWidget());
    d->forward->setMenu(d->forwardMenu);
    d->up = createAction(this, "go-up", "go-up", tr("Up"), "navigation_up",
                         {QKeySequence(Qt::ALT + Qt::Key_Up)}, "window.2view.3up");

    connectLater(d->backMenu, this, &NavigationActions::backMenuActionActivated);
    connectLater(d->forwardMenu, this, &NavigationActions::forwardMenuActionActivated);
    connect(VFS::ptr()->entryWatcher(), &EntryWatcher::entryChanged, this,
            &NavigationActions::menuEntryChanged);
    // Comes last, as it sets the state of the actions and fills the menus made above.
    setNavigation(navigation);
}

NavigationActions::~NavigationActions()
{
    // Menus without a widget to die with are ours.
    for (QMenu* menu : {d->backMenu.data(), d->forwardMenu.data()}) {
        if (menu && !menu->parent())
            delete menu;
    }
    delete d;
}

void NavigationActions::setNavigation(Navigation* navigation)
{
    // The old connections go first, or one press of Back would move both the old and the new
    // Navigation.
    for (const QMetaObject::Connection& connection : qAsConst(d->connections))
        disconnect(connection);
    d->connections.clear();
    d->navigation = navigation;
    if (!navigation)
        return;
    // The signals report later changes only, so the present state is copied here.
    d->back->setEnabled(navigation->isBackEnabled());
    d->forward->setEnabled(navigation->isForwardEnabled());
    d->up->setEnabled(navigation->isUpEnabled());
    updateBackMenu(navigation->backList());
    updateForwardMenu(navigation->forwardList());
    // The lambdas hold a bare pointer. That works because navigation is also the receiver, so Qt
    // drops these connections when it is destroyed.
    d->connections
        << connect(d->back, &QAction::triggered, navigation, [navigation] { navigation->back(1); })
        << connect(d->forward, &QAction::triggered, navigation,
                   [navigation] { navigation->forward(1); })
        << connect(d->up, &QAction::triggered, navigation, [navigation] { navigation->up(); })
        << connect(navigation, &Navigation::backEnabled, d->back, &QAction::setEnabled)
        << connect(navigation, &Navigation::forwardEnabled, d->forward, &QAction::setEnabled)
        << connect(navigation, &Navigation::upEnabled, d->up, &QAction::setEnabled)
        << connect(navigation, &Navigation::backListUpdated, this,
                   &NavigationActions::updateBackMenu)
        << connect(navigation, &Navigation::forwardListUpdated, this,
                   &NavigationActions::updateForwardMenu);
}

void NavigationActions::addToToolBar(QToolBar* toolBar)
{
    // The tool bar does not take ownership: the same actions can sit in several bars and menus and
    // live as long as this object.
    if (toolBar)
        toolBar->addActions({d->back, d->forward, d->up});
}

void NavigationActions::addToMenu(QMenu* menu)
{
    if (menu)
        menu->addActions({d->back, d->forward, d->up});
}

QMenu* NavigationActions::createMenu(QWidget* parent)
{
    auto* menu = new QMenu(tr("Go"), parent);
    menu->setIcon(QIcon::fromTheme(QStringLiteral("go-jump")));
    addToMenu(menu);
    return menu;
}

QAction* NavigationActions::upAction() const
{
    return d->up;
}

void NavigationActions::updateBackMenu(const EntryList& list)
{
    if (!d->backMenu)
        return;
    // Newest first: the entry just before the current one is one step back.
    EntryList reversed;
    // backList runs from oldest to newest: A B C becomes C B A, so C gets 1 step, B 2 and A 3. The
    // forward list is already nearest first and is used as it is.
    reversed.reserve(list.size());
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        reversed.append(*it);
    d->fill(d->backMenu, d->backItems, reversed);
}

void NavigationActions::updateForwardMenu(const EntryList& list)
{
    if (d->forwardMenu)
        d->fill(d->forwardMenu, d->forwardItems, list);
}

void NavigationActions::menuEntryChanged(const Entry& entry)
{
    // An entry may have items in both menus, and several in one; they share a single icon lookup.
    QList<QAction*> items = d->backItems.values(entry);
    items += d->forwardItems.values(entry);
    // Changes of entries that are in neither menu stop here, before the icon is looked up.
    if (items.isEmpty())
        return;
    const QIcon icon = Props::ptr()->icon(entry);
    for (QAction* item : qAsConst(items))
        item->setIcon(icon);
}

void NavigationActions::backMenuActionActivated(QAction* action)
{
    // Runs a turn of the event loop after the click, so the Navigation may be gone by now.
    if (d->navigation && action)
        d->navigation->back(action->data().toInt());
}

void NavigationActions::forwardMenuActionActivated(QAction* action)
{
    if (d->navigation && action)
        d->navigation->forward(action->data().toInt());
}

} // namespace Marlin
