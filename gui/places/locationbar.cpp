/*
 * Holds the path buttons and the address combo in one row and shows one of them at a time. No flag
 * stores the mode: whether the combo is hidden is the mode, and setEditModeEnabled and
 * setEditModeDisabled flip it. Both children follow the same Navigation, and the combo's signals
 * are passed on as the bar's own.
 */
#include "places/locationbar.h"

#include "places/entrycombobox.h"
#include "places/pathbuttonsbar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QShortcut>

namespace Marlin {

class LocationBarPrivate
{
public:
    PathButtonsBar* bar = nullptr;
    EntryComboBox* combo = nullptr;
    QShortcut* editShortcut = nullptr;
};

LocationBar::LocationBar(Navigation* navigation, QWidget* parent)
    : QWidget(parent)
    , d(new LocationBarPrivate)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);

    d->bar = new PathButtonsBar(navigation, this);
    connect(d->bar, &PathButtonsBar::editModeRequested, this, &LocationBar::setEditModeEnabled);

    d->combo = new EntryComboBox(navigation, this);
    connect(d->combo, &EntryComboBox::lostFocus, this, &LocationBar::setEditModeDisabled);
    connect(d->combo, &EntryComboBox::currentChanged, this, &LocationBar::currentChanged);
    connect(d->combo, &EntryComboBox::currentEntryUpdated, this, &LocationBar::currentEntryUpdated);
    connect(d->combo->lineEdit(), &QLineEdit::textEdited, this, &LocationBar::pathEdited);
    connect(d->combo, &EntryComboBox::sizeHintChanged, this, &LocationBar::recomputeWidgetsHeights);

    // Needs both children to exist: it reads the height from the combo and sets it on both.
    recomputeWidgetsHeights();
    layout->addWidget(d->bar);
    layout->addWidget(d->combo);
    d->combo->hide();
    setLayout(layout);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    d->editShortcut = new QShortcut(QKeySequence(Qt::Key_F6), this);
    d->editShortcut->setContext(Qt::WindowShortcut);
    connect(d->editShortcut, &QShortcut::activated, this, &LocationBar::setEditModeEnabled);
}

LocationBar::~LocationBar() = default;

void LocationBar::setNavigation(Navigation* navigation)
{
    d->bar->setNavigation(navigation);
    d->combo->setNavigation(navigation);
}

void LocationBar::setCompleter(QCompleter* completer)
{
    d->combo->setCompleter(completer);
}

void LocationBar::setRootEntry(const Entry& entry)
{
    d->bar->setRootEntry(entry);
}

PathButtonsBar* LocationBar::pathButtonsBar() const
{
    return d->bar;
}

EntryComboBox* LocationBar::comboBox() const
{
    return d->combo;
}

bool LocationBar::isEditMode() const
{
    // isHidden tells whether the combo itself was hidden, so the answer holds even while the
    // window is not shown; isVisible would be false then.
    return !d->combo->isHidden();
}

void LocationBar::setEditShortcutEnabled(bool enabled)
{
    d->editShortcut->setEnabled(enabled);
}

bool LocationBar::isEditShortcutEnabled() const
{
    return d->editShortcut->isEnabled();
}

QSize LocationBar::minimumSizeHint() const
{
    const QSize bar = d->bar->minimumSizeHint();
    const QSize combo = d->combo->minimumSizeHint();
    // The layout leaves out a hidden child, so the larger of both hints keeps the minimum the same
    // in either mode: 80x24 and 120x20 give 120x24.
    return QSize(qMax(bar.width(), combo.width()), qMax(bar.height(), combo.height()));
}

void LocationBar::openAddress()
{
    d->combo->openAddress();
}

void LocationBar::setEditModeEnabled()
{
    setUpdatesEnabled(false);
    // Qt keeps a focus request for a hidden widget and grants it on show. The focus serves more
    // than typing: without it the combo could not lose it, and lostFocus is what ends edit mode.
    d->combo->setFocus(Qt::OtherFocusReason);
    d->combo->show();
    d->bar->hide();
    setUpdatesEnabled(true);
}

void LocationBar::setEditModeDisabled()
{
    setUpdatesEnabled(false);
    d->bar->show();
    d->combo->hide();
    setUpdatesEnabled(true);
}

void LocationBar::recomputeWidgetsHeights()
{
    // One height for both, or the row would jump when they swap.
    const int height = d->combo->sizeHint().height();
    d->bar->setFixedHeight(height);
    d->combo->setFixedHeight(height);
}

} // namespace Marlin
