/*
 * Puts an optional location row and a filter bar above the folder view and connects the bar to the
 * model's filter. A filterChanged() from the bar runs applyFilter(), which has the bar write its
 * state into the filter and then flushes it. Whether filtering is on is not stored separately: the
 * hidden state of the bar is the answer. The location row and its widgets exist only while
 * switched on, so their pointers double as state and settings for them are kept here.
 */
#include "places/filterablefolderwidget.h"

#include "places/filefilterwidget.h"
#include "places/locationbar.h"
#include "places/pathcompleter.h"

#include <KSeparator>

#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>
#include <QVBoxLayout>

namespace Marlin {

FilterableFolderWidget::FilterableFolderWidget(QFlags<ModelFilter::EntryFilter> flags, QWidget* parent)
    : FolderWidget(flags, parent)
    , m_filterBar(new FileFilterWidget(this))
    , m_separator(new KSeparator(Qt::Horizontal, this))
{
    connect(m_filterBar, &FileFilterWidget::filterChanged, this, &FilterableFolderWidget::applyFilter);
    connect(m_filterBar, &FileFilterWidget::closeRequested, this,
            &FilterableFolderWidget::disableFiltering);
    layout()->insertWidget(0, m_filterBar);
    layout()->insertWidget(1, m_separator);
    // Hiding explicitly makes isFilteringEnabled() start as false.
    m_filterBar->hide();
    m_separator->hide();
}

FilterableFolderWidget::~FilterableFolderWidget() = default;

bool FilterableFolderWidget::isFilteringEnabled() const
{
    // Whether the bar is switched on, also while the panel itself is not
    // shown yet: a hidden panel must be able to switch it off again.
    return !m_filterBar->isHidden();
}

LocationBar* FilterableFolderWidget::locationBar() const
{
    return m_locationBar;
}

void FilterableFolderWidget::setPathCompleter(PathCompleter* completer)
{
    m_completer = completer;
    if (m_locationBar)
        m_locationBar->setCompleter(completer);
}

void FilterableFolderWidget::setLocationBarShortcutEnabled(bool enabled)
{
    m_locationBarShortcut = enabled;
    if (m_locationBar)
        m_locationBar->setEditShortcutEnabled(enabled);
}

FileFilterWidget* FilterableFolderWidget::fileFilterWidget() const
{
    return m_filterBar;
}

KSeparator* FilterableFolderWidget::separator() const
{
    return m_separator;
}

QToolButton* FilterableFolderWidget::closeButton() const
{
    return m_closeButton;
}

void FilterableFolderWidget::setFilteringEnabled(bool enable)
{
    if (enable == isFilteringEnabled())
        return;
    // In a panel that is not shown yet, the bar gets its show event, and with it the filter, only
    // when the panel appears.
    if (enable) {
        QAbstractItemView* view = itemView();
        // The line is drawn only above a frameless view; a view with a frame already has a visible
        // edge.
        m_separator->setVisible(view && view->frameWidth() == 0);
        // Showing the bar focuses its line and applies the filter.
        m_filterBar->show();
        Q_EMIT filteringToggled(true);
        return;
    }
    m_separator->hide();
    // Hiding comes before the empty filter: a focused line that is hidden can report the end of
    // editing, which would apply the typed patterns once more.
    m_filterBar->hide();
    applyEmptyFilter();
    setFocus(Qt::OtherFocusReason);
    Q_EMIT filteringToggled(false);
}

void FilterableFolderWidget::showLocationBar(bool on)
{
    if (bool(m_locationRow) == on)
        return;
    if (on) {
        m_locationRow = new QHBoxLayout;
        m_locationRow->setContentsMargins(0, 0, 0, 0);
        m_locationBar = new LocationBar(navigation(), this);
        m_locationBar->setEditShortcutEnabled(m_locationBarShortcut);
        if (m_completer)
            m_locationBar->setCompleter(m_completer);
        m_locationRow->addWidget(m_locationBar);
        // Index 0 puts the row above the filter bar and the separator.
        layout()->insertLayout(0, m_locationRow);
        return;
    }
    // The completer is not ours: the next location bar gets it again.
    layout()->removeItem(m_locationRow);
    m_locationBar->hide();
    // Deletion is deferred because this call may stem from a signal of the bar or of the close
    // button, whose code is still running then.
    m_locationBar->deleteLater();
    if (m_closeButton) {
        m_closeButton->hide();
        m_closeButton->deleteLater();
    }
    // Deleting the layout leaves its widgets alone, as they are children of the panel.
    delete m_locationRow;
    m_locationRow = nullptr;
    m_locationBar = nullptr;
    m_closeButton = nullptr;
}

void FilterableFolderWidget::showCloseButton(bool on)
{
    // The button lives in the location row, so showLocationBar(true) has to come first. Switching
    // the row off drops the button too, and it must be asked for again afterwards.
    if (!m_locationRow || bool(m_closeButton) == on)
        return;
    if (!on) {
        m_closeButton->hide();
        m_closeButton->deleteLater();
        m_closeButton = nullptr;
        setFrameStyle(QFrame::NoFrame);
        return;
    }
    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("panelCloseButton"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIcon(QIcon::fromTheme(QStringLiteral("window-close-symbolic")));
    connect(m_closeButton, &QToolButton::clicked, this, &FilterableFolderWidget::closeRequested);
    m_locationRow->addWidget(m_closeButton);
    setFrameStyle(QFrame::Box);
}

void FilterableFolderWidget::applyFilter()
{
    m_filterBar->setupFilter(model()->filter());
    // The settings are written first and flushed together, so the model filters once for all of
    // them.
    model()->flushFilter();
}

void FilterableFolderWidget::applyEmptyFilter()
{
    FileFilterWidget::setupEmptyFilter(model()->filter());
    model()->flushFilter();
}

void FilterableFolderWidget::disableFiltering()
{
    setFilteringEnabled(false);
}

} // namespace Marlin
