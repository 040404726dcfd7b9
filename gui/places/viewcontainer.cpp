/*
 * Lays out one or two folder panels, or a panel and the preview, in a splitter and keeps one panel
 * active. Calls about a single view go to the active panel, while switches such as hidden entries
 * go to both. Panel signals are passed on, some from either panel and some from the active one
 * alone. A panel can be covered by the preview: left or right still points to it though the
 * splitter does not hold it, so the preview is closed before a panel is created or deleted. The
 * layout travels as bytes through saveState() and restoreState().
 */
#include "places/viewcontainer.h"

#include "places/filterablefolderwidget.h"
#include "places/locationbar.h"
#include "actions/previewpanel.h"
#include "runtime/settings.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QKeyEvent>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace Marlin {

class ViewContainerPrivate
{
public:
    explicit ViewContainerPrivate(ViewContainer* q) : q(q) {}

    FilterableFolderWidget* newPanel() const
    {
        auto* panel = new FilterableFolderWidget(ModelFilter::AllEntries);
        // The container's own F6 edits the active panel's location.
        panel->setLocationBarShortcutEnabled(false);
        return panel;
    }
    // The panel that is not active; null in one-panel mode. A panel hidden
    // behind the preview counts.
    FilterableFolderWidget* inactivePanel() const
    {
        if (!right)
            return nullptr;
        return active == left ? right : left;
    }
    // saveSplitterState() stores the state with two widgets in the splitter, so it is restored
    // once the second one is in.
    void restoreSplitter() { splitter->restoreState(Settings::ptr()->twoPanelModeSplitterState()); }
    // Sent after a panel is closed: the survivor's counts may have been held back while it was
    // inactive.
    void emitCounts()
    {
        Q_EMIT q->itemCountChanged(active->itemCount());
        Q_EMIT q->selectedItemCountChanged(active->selectedItemCount());
    }

    ViewContainer* q;
    QSplitter* splitter = nullptr;
    QTimer splitterTimer;
    // Sides as they stand on screen, not fixed objects: swapViews() and closeLeftPanel() move the
    // pointers. right is null while there is one folder panel.
    FilterableFolderWidget* left = nullptr;
    FilterableFolderWidget* right = nullptr;
    FilterableFolderWidget* active = nullptr;
    PreviewPanel* preview = nullptr;
    // This and the switches below are kept so that createRightPanel() can hand them to a panel
    // made later.
    PathCompleter* completer = nullptr;
    bool showSelectionControl = false;
    bool showDotDot = false;
    bool showLocationBar = false;
    // Folder of the panel closed last, which createRightPanel() passes to the next right panel.
    // Null until a panel has been closed.
    Entry lastClosed;
};

ViewContainer::ViewContainer(QWidget* parent)
    : QWidget(parent), d(std::make_unique<ViewContainerPrivate>(this))
{
    // close() deletes the container, so a pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // A further handle move restarts the 50 ms timer, so a drag is saved once it rests instead of
    // at every step.
    d->splitterTimer.setSingleShot(true);
    d->splitterTimer.setInterval(50);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->splitter = new QSplitter(Qt::Horizontal, this);
    d->splitter->setChildrenCollapsible(false);
    layout->addWidget(d->splitter);

    d->left = d->newPanel();
    d->splitter->addWidget(d->left);
    connectSignalsFromFolderWidget(d->left);
    d->active = d->left;

    auto* cd = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_O), this);
    cd->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cd, &QShortcut::activated, this, &ViewContainer::cdOtherPanel);
    // One F6 for the window, not one per location bar: two would be
    // ambiguous and neither would act.
    auto* edit = new QShortcut(QKeySequence(Qt::Key_F6), this);
    edit->setContext(Qt::WindowShortcut);
    connect(edit, &QShortcut::activated, this, [this] {
        if (LocationBar* bar = d->active->locationBar())
            bar->setEditModeEnabled();
    });

    connect(this, &ViewContainer::itemSelectionChanged, this, &ViewContainer::updatePreviewEntry);
    connect(&d->splitterTimer, &QTimer::timeout, this, &ViewContainer::saveSplitterState);
    connect(d->splitter, &QSplitter::splitterMoved, &d->splitterTimer, qOverload<>(&QTimer::start));
}

ViewContainer::~ViewContainer()
{
    // A move the user made just before closing still counts.
    if (d->splitterTimer.isActive()) {
        d->splitterTimer.stop();
        saveSplitterState();
    }
    // The panels' last signals must not reach a half-destroyed container.
    for (QObject* panel : {static_cast<QObject*>(d->left), static_cast<QObject*>(d->right)})
        if (panel)
            disconnect(panel, nullptr, this, nullptr);
}

FilterableFolderWidget* ViewContainer::currentFolderWidget() { return d->active; }
const FilterableFolderWidget* ViewContainer::currentFolderWidget() const { return d->active; }
FilterableFolderWidget* ViewContainer::leftFolderWidget() const { return d->left; }
FilterableFolderWidget* ViewContainer::rightFolderWidget() const { return d->right; }
PreviewPanel* ViewContainer::previewPanel() const { return d->preview; }
Navigation* ViewContainer::navigation() { return d->active->navigation(); }
Entry ViewContainer::currentEntry() const { return d->active->currentEntry(); }

EntryList ViewContainer::currentEntries() const
{
    EntryList list;
    list << d->left->currentEntry();
    if (d->right)
        list << d->right->currentEntry();
    return list;
}

Model::Mode ViewContainer::viewMode() const { return d->active->model()->mode(); }
IconSize ViewContainer::iconSize() const { return d->active->iconSize(); }
bool ViewContainer::isIndividualSettingsEnabled() const
{
    return d->active && d->active->isIndividualSettingsEnabled();
}
// Counts splitter widgets, so one panel plus the preview is two-panel mode too, even with right
// null.
bool ViewContainer::isTwoPanelModeEnabled() const { return d->splitter->count() == 2; }
bool ViewContainer::isLeftPanelActive() const
{
    return !isTwoPanelModeEnabled() || d->active == d->left;
}
bool ViewContainer::isPreviewPanelVisible() const { return d->preview; }
bool ViewContainer::canShowPreviewPanel() { return PreviewPanel::canShowPreview(); }
bool ViewContainer::showSelectionControl() const { return d->showSelectionControl; }
bool ViewContainer::showDotDot() const { return d->showDotDot; }

// The byte layout shared by the three functions below; restoreState() reads the fields in the same
// order. A null right array marks a single panel, and QDataStream keeps null apart from empty.
static QByteArray writeState(bool leftActive, bool preview, const QByteArray& left,
                             const QByteArray& right)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << leftActive << preview << left << right;
    return bytes;
}

QByteArray ViewContainer::saveState() const
{
    // A panel covered by the preview is saved too, since left or right still points to it.
    return writeState(d->active == d->left, isPreviewPanelVisible(), d->left->saveState(),
                      d->right ? d->right->saveState() : QByteArray());
}

QByteArray ViewContainer::saveCurrentViewState() const
{
    return writeState(true, false, d->active->saveState(), QByteArray());
}

QByteArray ViewContainer::defaultState(bool big)
{
    return writeState(true, false, FolderWidget::defaultState(big), QByteArray());
}

void ViewContainer::setCurrent(const Entry& entry)
{
    d->active->setCurrent(entry);
    // A second panel without a folder gets this one too; a panel that already has a folder keeps
    // it.
    for (FilterableFolderWidget* panel : {d->left, d->right})
        if (panel && panel != d->active && panel->currentEntry().isNull())
            panel->setCurrent(entry);
}

void ViewContainer::setCurrentEntries(const EntryList& entries)
{
    if (entries.isEmpty())
        return;
    d->left->setCurrent(entries.first());
    // Without a right panel the second entry is dropped, so a caller with two folders must have
    // that panel created first.
    if (entries.size() >= 2 && d->right)
        d->right->setCurrent(entries.at(1));
}

void ViewContainer::setShowHiddenEntries(bool show)
{
    for (FilterableFolderWidget* panel : {d->left, d->right})
        if (panel)
            panel->setShowHiddenEntries(show);
}

void ViewContainer::setAlternatingRowColorsInTable(bool on)
{
    for (FilterableFolderWidget* panel : {d->left, d->right})
        if (panel)
            panel->setAlternatingRowColorsInTable(on);
}

void ViewContainer::setShowSelectionControl(bool show)
{
    d->showSelectionControl = show;
    for (FilterableFolderWidget* panel : {d->left, d->right})
        if (panel)
            panel->setShowSelectionControl(show);
}

void ViewContainer::setShowDotDot(bool show)
{
    d->showDotDot = show;
    for (FilterableFolderWidget* panel : {d->left, d->right})
        if (panel)
            panel->setShowDotDot(show);
}

void ViewContainer::setPathCompleter(PathCompleter* completer)
{
    d->completer = completer;
    for (FilterableFolderWidget* panel : {d->left, d->right})
        if (panel)
            panel->setPathCompleter(completer);
}

void ViewContainer::openInInactivePanel(const Entry& entry)
{
    // One panel with the preview has no inactive folder panel yet.
    if (!d->right)
        createRightPanel();
    // After createRightPanel() the left panel is active, so this is the new right one. A panel
    // covered by the preview changes folder but stays hidden.
    d->inactivePanel()->setCurrent(entry);
}

void ViewContainer::swapViews()
{
    if (!isTwoPanelModeEnabled() || !d->right)
        return;
    // Inserting a widget the splitter already holds moves it, so the second one goes to the front.
    // The pointers follow, and active still names the same panel, now on the other side.
    d->splitter->insertWidget(0, d->splitter->widget(1));
    std::swap(d->left, d->right);
    if (d->preview) {
        Q_EMIT leftPanelActivated(d->active == d->left);
        return;
    }
    // With A active on the left and B on the right, the swap puts B on the left and A, still
    // active, on the right. Focus then goes to B, the panel now on the left.
    FilterableFolderWidget* other = d->inactivePanel();
    if (other->itemView())
        other->itemView()->setFocus(Qt::OtherFocusReason);
}

void ViewContainer::restoreState(const QByteArray& state)
{
    if (state.isEmpty())
        return;
    QDataStream in(state);
    bool leftActive = true;
    bool preview = false;
    QByteArray left;
    QByteArray right;
    in >> leftActive >> preview >> left >> right;
    // Bytes from a host's saved state may be cut short or damaged.
    if (in.status() != QDataStream::Ok || left.isNull())
        return;
    // The panels are untouched until the bytes have been read in full. For example, (false, true,
    // L, R) in a one-panel container gives L to the left panel, creates a right one with R and
    // makes it active; the preview, if it can be shown, then covers the left panel.
    d->left->restoreState(left);
    if (!right.isNull()) {
        if (!d->right)
            createRightPanel();
        d->right->restoreState(right);
        if (d->active == d->left && !leftActive)
            setActiveFolderWidget(d->right);
    } else if (d->right) {
        closeRightPanel();
    }
    // Comes last, because creating or closing the right panel closes the preview.
    setPreviewPanelVisible(preview);
}

void ViewContainer::setActiveFolderWidget(FilterableFolderWidget* panel)
{
    if (!panel || panel == d->active)
        return;
    if (panel == d->left || panel == d->right) {
        FilterableFolderWidget* other = panel == d->left ? d->right : d->left;
        // Set before setActive(): should that raise activated for this panel again, the check at
        // the top returns at once.
        d->active = panel;
        panel->setActive(true);
        if (other)
            other->setActive(false);
    } else {
        // The panel belongs to neither side: the active one stays, and the signals below go out
        // for it again.
        d->active->setActive(true);
    }
    FilterableFolderWidget* a = d->active;
    Q_EMIT currentChanged(a->currentEntry());
    Q_EMIT currentFolderWidgetChanged(a);
    Q_EMIT iconSizeChanged(a->iconSize());
    Q_EMIT leftPanelActivated(isLeftPanelActive());
    Q_EMIT filteringToggled(a->isFilteringEnabled());
    Q_EMIT itemCountChanged(a->itemCount());
    Q_EMIT selectedItemCountChanged(a->selectedItemCount());
    Q_EMIT individualSettingsEnabledChanged(a->isIndividualSettingsEnabled());
}

void ViewContainer::connectSignalsFromFolderWidget(FilterableFolderWidget* panel)
{
    // Passed on from either panel, active or not, down to the icon size.
    connect(panel, &FolderWidget::itemSelectionChanged, this, &ViewContainer::itemSelectionChanged);
    connect(panel, &FolderWidget::openActionRequested, this, &ViewContainer::openActionRequested);
    connect(panel, &FilterableFolderWidget::filteringToggled, this, &ViewContainer::filteringToggled);
    connect(panel, &FolderWidget::viewModeChanged, this, &ViewContainer::viewModeChanged);
    connect(panel, &FolderWidget::currentChanged, this, &ViewContainer::currentChanged);
    connect(panel, qOverload<IconSize>(&FolderWidget::iconSizeChanged), this,
            &ViewContainer::iconSizeChanged);
    // The lambdas compare panel with left, right and active when the signal comes, not now,
    // because a panel can change sides or become active later.
    connect(panel, &FolderWidget::activated, this, [this, panel] { setActiveFolderWidget(panel); });
    connect(panel, &FolderWidget::itemCountChanged, this, [this, panel](int n) {
        if (panel == d->active)
            Q_EMIT itemCountChanged(n);
    });
    connect(panel, &FolderWidget::selectedItemCountChanged, this, [this, panel](int n) {
        if (panel == d->active)
            Q_EMIT selectedItemCountChanged(n);
    });
    connect(panel, &FolderWidget::individualSettingsEnabledChanged, this, [this, panel](bool on) {
        if (panel == d->active)
            Q_EMIT individualSettingsEnabledChanged(on);
    });
    connect(panel, &FilterableFolderWidget::closeRequested, this, [this, panel] {
        if (panel == d->left)
            closeLeftPanel();
        else if (panel == d->right)
            closeRightPanel();
    });
}

void ViewContainer::createRightPanel()
{
    if (d->right)
        return;
    // The splitter never holds three widgets: the panel takes the
    // preview's place.
    closePreviewPanel();
    auto* right = d->newPanel();
    d->right = right;
    right->showLocationBar(d->showLocationBar);
    right->setPathCompleter(d->completer);
    d->left->showCloseButton(true);
    right->showCloseButton(true);
    right->setCurrent(!d->lastClosed.isNull() ? d->lastClosed : d->left->currentEntry());
    right->restoreState(d->left->saveState());
    right->setShowHiddenEntries(d->left->showHiddenEntries());
    right->setFilteringEnabled(d->left->isFilteringEnabled());
    right->setShowSelectionControl(d->showSelectionControl);
    right->setShowDotDot(d->showDotDot);
    d->splitter->addWidget(right);
    d->restoreSplitter();
    right->setActive(false);
    d->left->setFocus(Qt::OtherFocusReason);
    // Connected after the set-up, so signals the new panel sends during it do not reach the
    // container.
    connectSignalsFromFolderWidget(right);
    Q_EMIT twoPanelModeEnabled(true);
    Q_EMIT leftPanelActivated(true);
}

void ViewContainer::closePreviewPanel()
{
    if (!d->preview)
        return;
    PreviewPanel* preview = d->preview;
    for (FilterableFolderWidget* panel : {d->left, d->right}) {
        // A panel missing from the splitter is the one the preview covers, and it takes back the
        // preview's slot. replaceWidget() leaves the replaced widget without a parent, so the
        // preview is deleted by hand below.
        if (panel && d->splitter->indexOf(panel) < 0) {
            d->splitter->replaceWidget(d->splitter->indexOf(preview), panel);
            panel->show();
        }
    }
    // Cleared first, so isPreviewPanelVisible() is already false while the preview is destroyed
    // and the signal goes out.
    d->preview = nullptr;
    delete preview;
    Q_EMIT previewPanelVisibleChanged(false);
    // With both panels side by side, two-panel mode goes on; with one, the splitter is down to a
    // single widget.
    if (d->left && d->right)
        return;
    Q_EMIT twoPanelModeEnabled(false);
}

void ViewContainer::closeLeftPanel()
{
    // Comes first, so that a covered panel is back in the splitter before one is deleted.
    closePreviewPanel();
    if (!d->right)
        return;
    d->active = d->right;
    d->right->setActive(true);
    // Sent before the left panel is deleted, so listeners can let go of it while it still exists.
    Q_EMIT currentFolderWidgetChanged(d->right);
    d->lastClosed = d->left->currentEntry();
    delete d->left;
    // The survivor becomes the left panel, as the rest of the class expects left to be set and
    // right to be null with one panel.
    d->left = d->right;
    d->right = nullptr;
    d->left->showCloseButton(false);
    Q_EMIT twoPanelModeEnabled(false);
    d->emitCounts();
}

void ViewContainer::closeRightPanel()
{
    closePreviewPanel();
    // active must leave the right panel before that panel is deleted.
    d->active = d->left;
    d->left->setActive(true);
    Q_EMIT currentFolderWidgetChanged(d->left);
    if (d->right) {
        d->lastClosed = d->right->currentEntry();
        delete d->right;
        d->right = nullptr;
    }
    d->left->showCloseButton(false);
    Q_EMIT twoPanelModeEnabled(false);
    d->emitCounts();
}

void ViewContainer::syncOtherPanel()
{
    if (!isTwoPanelModeEnabled() || d->preview || !d->inactivePanel())
        return;
    d->inactivePanel()->setCurrent(d->active->currentEntry());
}

void ViewContainer::setPreviewPanelVisible(bool visible)
{
    if (visible == isPreviewPanelVisible() || !canShowPreviewPanel())
        return;
    if (!visible) {
        closePreviewPanel();
        return;
    }
    FilterableFolderWidget* inactive = d->inactivePanel();
    d->preview = new PreviewPanel;
    updatePreviewEntry();
    const int at = inactive ? d->splitter->indexOf(inactive) : -1;
    // The preview takes over the inactive panel's slot and geometry. With one folder panel it is
    // added as the second widget instead, which switches two-panel mode on.
    if (at >= 0) {
        d->splitter->replaceWidget(at, d->preview);
        // Stays a hidden child so that it goes with the container.
        inactive->setParent(this);
        inactive->hide();
        d->preview->show();
    } else {
        d->splitter->addWidget(d->preview);
        d->restoreSplitter();
        Q_EMIT twoPanelModeEnabled(true);
        Q_EMIT leftPanelActivated(true);
    }
    Q_EMIT previewPanelVisibleChanged(true);
}

void ViewContainer::setIconSize(IconSize size) { d->active->setIconSize(size); }
void ViewContainer::setFilteringEnabled(bool enable) { d->active->setFilteringEnabled(enable); }
void ViewContainer::highlightEntry(Entry entry) { d->active->highlightEntry(entry); }

void ViewContainer::showLocationBar(bool on)
{
    if (on == d->showLocationBar)
        return;
    d->showLocationBar = on;
    for (FilterableFolderWidget* panel : {d->left, d->right})
        if (panel)
            panel->showLocationBar(on);
    // The close button lives in the location-bar row.
    if (d->left && d->right) {
        d->left->showCloseButton(true);
        d->right->showCloseButton(true);
    }
}

void ViewContainer::setIndividualSettingsEnabled(bool enabled)
{
    d->active->setIndividualSettingsEnabled(enabled);
}

void ViewContainer::cdOtherPanel()
{
    // One panel with the preview has no other folder panel to send.
    FilterableFolderWidget* other = d->inactivePanel();
    if (!isTwoPanelModeEnabled() || !other)
        return;
    // A highlighted folder opens in the other panel; a file or no highlight means the parent of
    // the active panel's folder.
    Entry target = d->active->highlightedEntry();
    if (target.isNull() || target.isFile())
        target = VFS::ptr()->parent(d->active->currentEntry());
    other->setCurrent(target);
    if (QAbstractItemView* view = d->active->itemView()) {
        // postEvent() takes ownership of the events and delivers them later, from the event loop.
        // The Down key moves the highlight on, so repeated Alt+O walks through the rows.
        QCoreApplication::postEvent(
            view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
        QCoreApplication::postEvent(
            view, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
    }
}

void ViewContainer::updatePreviewEntry()
{
    if (!d->preview || !d->active)
        return;
    const EntryList selected = d->active->selectedEntries();
    // No selection, or two or more entries, gives the preview a null entry.
    d->preview->setEntry(selected.size() == 1 ? selected.first() : Entry());
}

void ViewContainer::saveSplitterState()
{
    // With one widget, the saved state would replace the two-panel sizes that restoreSplitter()
    // needs.
    if (isTwoPanelModeEnabled())
        Settings::ptr()->setTwoPanelModeSplitterState(d->splitter->saveState());
}

} // namespace Marlin
