/*
 * Keeps a tab bar and a stack of pages in step, so that an index means the same tab in both. The
 * bar leads: its currentChanged first switches the stack and then runs currentTabChanged, which
 * reports the new container's state through this widget's signals. New containers get the stored
 * window options, are connected and then become the current tab. Closing takes the page out of
 * both lists before deleting it. Calls about the current panel go to the container on top of the
 * stack.
 */
#include "places/viewstabwidget.h"

#include "places/filterablefolderwidget.h"
#include "places/navigation.h"
#include "models/props.h"
#include "places/viewcontainer.h"
#include "places/viewstabbar.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace Marlin {

class ViewsTabWidgetPrivate
{
public:
    bool showHidden = false;
    // Tells a value that was set from the initial false; until then containers keep their own
    // setting.
    bool showHiddenSet = false;
    bool alternatingRows = false;
    bool alternatingRowsSet = false;
    bool showSelectionControl = false;
    bool showDotDot = false;
    bool showLocationBar = false;
    QHBoxLayout* row = nullptr;
    ViewsTabBar* tabBar = nullptr;
    QStackedLayout* stack = nullptr;
    PathCompleter* completer = nullptr;
    // The container whose state was reported last.
    QPointer<ViewContainer> reported;
};

ViewsTabWidget::ViewsTabWidget(QWidget* parent)
    : QWidget(parent), d(std::make_unique<ViewsTabWidgetPrivate>())
{
    d->tabBar = new ViewsTabBar(this);
    d->tabBar->setExpanding(true);
    d->tabBar->setTabsClosable(true);
    d->tabBar->setMovable(true);
    d->tabBar->setElideMode(Qt::ElideRight);
    d->tabBar->setUsesScrollButtons(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    d->row = new QHBoxLayout;
    d->row->setContentsMargins(0, 0, 0, 0);
    d->row->addWidget(d->tabBar);
    layout->addLayout(d->row);
    d->stack = new QStackedLayout;
    layout->addLayout(d->stack);

    // Order matters: Qt calls slots in the order they were connected, so the stack already shows
    // the new page when currentTabChanged runs and listeners ask for the current container.
    connect(d->tabBar, &QTabBar::currentChanged, d->stack, &QStackedLayout::setCurrentIndex);
    connect(d->tabBar, &QTabBar::currentChanged, this, &ViewsTabWidget::currentTabChanged);
    connect(d->tabBar, &QTabBar::tabCloseRequested, this, &ViewsTabWidget::closeTab);
    connect(d->tabBar, &QTabBar::tabMoved, this, &ViewsTabWidget::moveTab);
    updateTabBarVisibility();
}

// Runs while d is still alive. QWidget deletes the pages later, when d is gone and the forwarding
// lambdas could no longer use it.
ViewsTabWidget::~ViewsTabWidget()
{
    // The containers' last signals must not reach a half-destroyed widget.
    for (int i = 0; i < d->stack->count(); ++i)
        disconnect(d->stack->widget(i), nullptr, this, nullptr);
}

ViewsTabBar* ViewsTabWidget::tabBar() const { return d->tabBar; }
int ViewsTabWidget::count() const { return d->stack->count(); }
// Null without tabs, and also when the page on top was added through addTab and is no
// ViewContainer.
ViewContainer* ViewsTabWidget::currentViewContainer()
{
    return qobject_cast<ViewContainer*>(d->stack->currentWidget());
}
const ViewContainer* ViewsTabWidget::currentViewContainer() const
{
    return qobject_cast<ViewContainer*>(d->stack->currentWidget());
}
ViewContainer* ViewsTabWidget::viewContainer(int index) const
{
    return qobject_cast<ViewContainer*>(d->stack->widget(index));
}
int ViewsTabWidget::indexOf(QWidget* widget) const { return d->stack->indexOf(widget); }

int ViewsTabWidget::addTab(QWidget* widget, const QIcon& icon, const QString& text)
{
    // The stack first: the tab bar's first tab becomes current at once, and
    // the report of it must find its widget.
    d->stack->addWidget(widget);
    const int index = d->tabBar->addTab(icon, text);
    updateTabBarVisibility();
    return index;
}

void ViewsTabWidget::removeTab(int index)
{
    // The stack is shortened before the bar, because removing the current tab makes the bar emit
    // currentChanged at once. With A, B, C and B current, the bar moves on to C and reports 1,
    // which is C in the stack only if B has gone.
    if (QWidget* widget = d->stack->widget(index))
        d->stack->removeWidget(widget);
    d->tabBar->removeTab(index);
    updateTabBarVisibility();
}

void ViewsTabWidget::setCurrentIndex(int index)
{
    d->tabBar->setCurrentIndex(index);
    // The bar emits currentChanged only for a new index, so the stack is also set directly in case
    // the two differ.
    d->stack->setCurrentIndex(index);
}

static QString tabText(const Entry& entry)
{
    // A "&" in a folder name is not a mnemonic.
    QString text = Props::ptr()->displayedName(entry);
    // The bar shows a doubled ampersand as one plain character: R&D is passed as R&&D and reads
    // R&D.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

static QString plainToolTip(const QString& text)
{
    // Markup in a path stays text; blanks and line breaks stay as they are.
    return QLatin1String("<p style='white-space:pre'>") + text.toHtmlEscaped()
        + QLatin1String("</p>");
}

void ViewsTabWidget::addViewContainer(ViewContainer* container)
{
    // The options go in before the connections are made, so signals they cause in the container do
    // not reach this widget's listeners.
    container->showLocationBar(d->showLocationBar);
    container->setPathCompleter(d->completer);
    if (d->showHiddenSet)
        container->setShowHiddenEntries(d->showHidden);
    if (d->alternatingRowsSet)
        container->setAlternatingRowColorsInTable(d->alternatingRows);
    container->setShowSelectionControl(d->showSelectionControl);
    container->setShowDotDot(d->showDotDot);

    connect(container, &ViewContainer::iconSizeChanged, this, &ViewsTabWidget::iconSizeChanged);
    connect(container, &ViewContainer::twoPanelModeEnabled, this, &ViewsTabWidget::twoPanelModeEnabled);
    connect(container, &ViewContainer::leftPanelActivated, this, &ViewsTabWidget::leftPanelActivated);
    connect(container, &ViewContainer::previewPanelVisibleChanged, this,
            &ViewsTabWidget::previewPanelVisibleChanged);
    connect(container, &ViewContainer::itemSelectionChanged, this, &ViewsTabWidget::itemSelectionChanged);
    connect(container, &ViewContainer::filteringToggled, this, &ViewsTabWidget::filteringToggled);
    connect(container, &ViewContainer::viewModeChanged, this, &ViewsTabWidget::viewModeChanged);
    connect(container, &ViewContainer::currentFolderWidgetChanged, this,
            &ViewsTabWidget::currentFolderWidgetChanged);
    connect(container, &ViewContainer::currentChanged, this, &ViewsTabWidget::currentChanged);
    // Counts are passed on for the current tab alone, or a change in a background tab would
    // overwrite the numbers of the one on view.
    connect(container, &ViewContainer::itemCountChanged, this, [this, container](int n) {
        if (container == currentViewContainer())
            Q_EMIT itemCountChanged(n);
    });
    connect(container, &ViewContainer::selectedItemCountChanged, this, [this, container](int n) {
        if (container == currentViewContainer())
            Q_EMIT selectedItemCountChanged(n);
    });
    connect(container, &ViewContainer::individualSettingsEnabledChanged, this,
            [this, container](bool on) {
                if (container == currentViewContainer())
                    Q_EMIT individualSettingsEnabledChanged(on);
            });
    // A second connection to the same signal, without a check for the current tab, since the title
    // of a background tab must follow its folder as well.
    connect(container, &ViewContainer::currentChanged, this,
            [this, container](const Entry& entry) { updateTabTitle(container, entry); });

    // The title comes from the container's present entry, so its entries must be set before it is
    // added.
    const Entry entry = container->currentEntry();
    setCurrentIndex(addTab(container, Props::ptr()->icon(entry), tabText(entry)));
}

// Finishes the container before adding it, so that the report of the new current tab reads the
// restored state and the given entries. Listeners hear of the change of tab before
// viewContainerCreated.
ViewContainer* ViewsTabWidget::createViewContainer(const EntryList& entries, const QByteArray& state)
{
    auto* container = new ViewContainer;
    container->restoreState(state);
    container->setCurrentEntries(entries);
    // Read while the old tab is still current, since addViewContainer makes the new one current.
    // The new tab thus starts with the same top-level entry.
    if (ViewContainer* current = currentViewContainer())
        if (Navigation* nav = current->navigation())
            container->navigation()->setTopLevelEntry(nav->topLevelEntry());
    addViewContainer(container);
    Q_EMIT viewContainerCreated(container);
    return container;
}

ViewContainer* ViewsTabWidget::createViewContainer(const EntryList& entries)
{
    const ViewContainer* current = currentViewContainer();
    return createViewContainer(entries, current ? current->saveState() : defaultState(false));
}

ViewContainer* ViewsTabWidget::createSingleViewContainer(const EntryList& entries)
{
    const ViewContainer* current = currentViewContainer();
    return createViewContainer(entries,
                               current ? current->saveCurrentViewState() : defaultState(false));
}

// With no tabs the bar's index is -1, for which closeTab finds no container and returns.
void ViewsTabWidget::removeCurrentViewContainer() { closeTab(d->tabBar->currentIndex()); }

void ViewsTabWidget::setAddTabButton(QWidget* button)
{
    d->row->insertWidget(0, button);
    updateTabBarVisibility();
}

void ViewsTabWidget::updateTabBarVisibility()
{
    // The whole row follows one rule: with a single tab the bar and the add button are hidden,
    // with a second they appear. Items that are no widgets, such as spacers, are passed over.
    const bool visible = count() >= 2;
    for (int i = 0; i < d->row->count(); ++i)
        if (QWidget* widget = d->row->itemAt(i)->widget())
            widget->setVisible(visible);
}

void ViewsTabWidget::updateTabTitle(ViewContainer* container, const Entry& entry)
{
    const int index = indexOf(container);
    if (index < 0)
        return;
    d->tabBar->setTabIcon(index, Props::ptr()->icon(entry));
    d->tabBar->setTabText(index, tabText(entry));
    d->tabBar->setTabToolTip(index, plainToolTip(entry.path()));
}

// Repeats in the stack a move the bar has already made. Moving 0 to 2 in A, B, C takes A out,
// leaving B, C, and inserts it at 2, giving B, C, A. The target is the final position, so it needs
// no correction for the removal.
void ViewsTabWidget::moveTab(int from, int to)
{
    const QSignalBlocker blocker(d->stack);
    QWidget* widget = d->stack->widget(from);
    if (!widget)
        return;
    d->stack->removeWidget(widget);
    d->stack->insertWidget(to, widget);
    // Removing the current widget moved the stack's current index away.
    d->stack->setCurrentIndex(d->tabBar->currentIndex());
}

Navigation* ViewsTabWidget::navigation()
{
    ViewContainer* c = currentViewContainer();
    return c ? c->navigation() : nullptr;
}
FilterableFolderWidget* ViewsTabWidget::currentFolderWidget()
{
    ViewContainer* c = currentViewContainer();
    return c ? c->currentFolderWidget() : nullptr;
}
const FilterableFolderWidget* ViewsTabWidget::currentFolderWidget() const
{
    const ViewContainer* c = currentViewContainer();
    return c ? c->currentFolderWidget() : nullptr;
}
Entry ViewsTabWidget::currentEntry() const
{
    const ViewContainer* c = currentViewContainer();
    return c ? c->currentEntry() : Entry();
}
void ViewsTabWidget::setCurrent(const Entry& entry)
{
    if (ViewContainer* c = currentViewContainer())
        c->setCurrent(entry);
}
Model::Mode ViewsTabWidget::viewMode() const
{
    const ViewContainer* c = currentViewContainer();
    return c ? c->viewMode() : Model::NoViewMode;
}
QByteArray ViewsTabWidget::saveState() const
{
    const ViewContainer* c = currentViewContainer();
    return c ? c->saveState() : QByteArray();
}
void ViewsTabWidget::restoreState(const QByteArray& state)
{
    if (ViewContainer* c = currentViewContainer())
        c->restoreState(state);
}
bool ViewsTabWidget::isPreviewPanelVisible() const
{
    const ViewContainer* c = currentViewContainer();
    return c && c->isPreviewPanelVisible();
}
QByteArray ViewsTabWidget::defaultState(bool big) { return ViewContainer::defaultState(big); }

// Pages that are no ViewContainer are skipped. The callback must not add or remove pages, since
// the loop walks the stack by index.
template<typename Apply>
static void forEachContainer(QStackedLayout* stack, Apply apply)
{
    for (int i = 0; i < stack->count(); ++i)
        if (auto* c = qobject_cast<ViewContainer*>(stack->widget(i)))
            apply(c);
}

void ViewsTabWidget::setShowHiddenEntries(bool show)
{
    // The first call goes through even with false, which equals the initial value; after that an
    // unchanged value stops here.
    if (d->showHiddenSet && d->showHidden == show)
        return;
    d->showHidden = show;
    d->showHiddenSet = true;
    forEachContainer(d->stack, [show](ViewContainer* c) { c->setShowHiddenEntries(show); });
}

void ViewsTabWidget::setAlternatingRowColorsInTable(bool on)
{
    if (d->alternatingRowsSet && d->alternatingRows == on)
        return;
    d->alternatingRows = on;
    d->alternatingRowsSet = true;
    forEachContainer(d->stack, [on](ViewContainer* c) { c->setAlternatingRowColorsInTable(on); });
}

void ViewsTabWidget::setShowSelectionControl(bool show)
{
    d->showSelectionControl = show;
    forEachContainer(d->stack, [show](ViewContainer* c) { c->setShowSelectionControl(show); });
}
bool ViewsTabWidget::showSelectionControl() const { return d->showSelectionControl; }

void ViewsTabWidget::setShowDotDot(bool show)
{
    d->showDotDot = show;
    forEachContainer(d->stack, [show](ViewContainer* c) { c->setShowDotDot(show); });
}
bool ViewsTabWidget::showDotDot() const { return d->showDotDot; }

void ViewsTabWidget::setPathCompleter(PathCompleter* completer)
{
    // Kept as a plain pointer and handed to later containers too, so the completer must stay alive
    // while tabs can be added, or be reset to null first.
    d->completer = completer;
    forEachContainer(d->stack, [completer](ViewContainer* c) { c->setPathCompleter(completer); });
}

void ViewsTabWidget::showLocationBar(bool on)
{
    if (on == d->showLocationBar)
        return;
    d->showLocationBar = on;
    forEachContainer(d->stack, [on](ViewContainer* c) { c->showLocationBar(on); });
}

void ViewsTabWidget::createRightPanel()
{
    if (ViewContainer* c = currentViewContainer())
        c->createRightPanel();
}
void ViewsTabWidget::closeLeftPanel()
{
    if (ViewContainer* c = currentViewContainer())
        c->closeLeftPanel();
}
void ViewsTabWidget::closeRightPanel()
{
    if (ViewContainer* c = currentViewContainer())
        c->closeRightPanel();
}
void ViewsTabWidget::setPreviewPanelVisible(bool visible)
{
    if (ViewContainer* c = currentViewContainer())
        c->setPreviewPanelVisible(visible);
}
void ViewsTabWidget::setIconSize(IconSize size)
{
    if (ViewContainer* c = currentViewContainer())
        c->setIconSize(size);
}
void ViewsTabWidget::setFilteringEnabled(bool enable)
{
    if (ViewContainer* c = currentViewContainer())
        c->setFilteringEnabled(enable);
}
void ViewsTabWidget::highlightEntry(Entry entry)
{
    if (ViewContainer* c = currentViewContainer())
        c->highlightEntry(entry);
}

void ViewsTabWidget::closeTab(int index)
{
    ViewContainer* container = viewContainer(index);
    if (!container)
        return;
    // The order of these steps counts. While removeTab lets a neighbour take over and be reported,
    // the old container is still alive; the disconnect then keeps signals from its destruction
    // away from this widget.
    removeTab(index);
    disconnect(container, nullptr, this, nullptr);
    delete container;
}

void ViewsTabWidget::currentTabChanged(int index)
{
    // Index -1, sent when the last tab goes, finds no container, so nothing is reported. With
    // three tabs and the last one current, closing the first moves the index from 2 to 1 but finds
    // the same container.
    ViewContainer* c = viewContainer(index);
    // A moved or closed tab shifts the index of the same current container.
    if (!c || c == d->reported)
        return;
    // Stored before the signals go out, so a nested call for the same container returns at once.
    d->reported = c;
    // A container needs a current panel by the time it becomes current, since its counts and
    // settings are read below.
    FilterableFolderWidget* panel = c->currentFolderWidget();
    Q_EMIT iconSizeChanged(c->iconSize());
    Q_EMIT twoPanelModeEnabled(c->isTwoPanelModeEnabled());
    Q_EMIT leftPanelActivated(c->isLeftPanelActive());
    Q_EMIT previewPanelVisibleChanged(c->isPreviewPanelVisible());
    Q_EMIT currentFolderWidgetChanged(panel);
    Q_EMIT itemSelectionChanged();
    Q_EMIT filteringToggled(panel->isFilteringEnabled());
    Q_EMIT viewModeChanged();
    Q_EMIT currentChanged(c->currentEntry());
    Q_EMIT itemCountChanged(panel->itemCount());
    Q_EMIT selectedItemCountChanged(panel->selectedItemCount());
    Q_EMIT individualSettingsEnabledChanged(panel->isIndividualSettingsEnabled());
}

} // namespace Marlin
