/*
 * Shows the current entry's path as a row of widgets and keeps it in step with a Navigation. A
 * change of the current entry reaches slotCurrentChanged(), which turns the path into items
 * through breadcrumbs(), reuses or makes a button for each ancestor, puts the last item in the
 * label and lets updateButtons() hide what does not fit. A click runs the other way: the button's
 * path goes to pathTriggered(), which moves the navigation. The layout keeps the order icon, gap,
 * buttons, label, empty space, and the insert positions rely on it.
 */
#include "places/pathbuttonsbar.h"

#include "mounting/entrywatcher.h"
#include "actions/fileactionsprovider.h"
#include "places/navigation.h"
#include "places/pathbutton.h"
#include "places/pathdirlabel.h"
#include "places/pathemptyspacewidget.h"
#include "models/props.h"
#include "vfs.h"
#include "wreniconlabel.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyleOptionFrame>
#include <QTimer>

namespace Marlin {

namespace {

// A place or the trash has no path actions, and then no menu opens.
void runPathMenu(QWidget* widget, const QPoint& pos, const Entry& entry)
{
    QMenu menu;
    const QList<QAction*> actions = FileActionsProvider::pathActions(entry, &menu);
    if (actions.isEmpty())
        return;
    menu.addActions(actions);
    // pos comes in the widget's coordinates and exec() takes screen ones. It returns only once the
    // menu is closed, so the menu can live on the stack.
    menu.exec(widget->mapToGlobal(pos));
}

} // namespace

class PathButtonsBarPrivate
{
public:
    explicit PathButtonsBarPrivate(PathButtonsBar* q) : q(q) {}

    void rebuildForCurrent();
    PathButton* button(int index);

    PathButtonsBar* const q;
    // Turns null by itself when the navigation is destroyed, hence the checks before it is used.
    QPointer<Navigation> navigation;
    QHBoxLayout* layout = nullptr;
    WrenIconLabel* iconLabel = nullptr;
    // Root side first: the button at i stands at layout position i + 2.
    QList<PathButton*> buttons;
    PathDirLabel* dirLabel = nullptr;
    PathEmptySpaceWidget* emptySpace = nullptr;
    // Base of the place history when the navigation has no top-level entry.
    Entry rootEntry;
    // The texts of the row's folders by path: going up or down a level
    // resolves only the folders that are new, as a deep path costs one
    // resolution per level. A notice of a folder drops its text.
    QHash<QString, QString> known;
    // Resizes come in bursts: one fit after the last.
    QTimer fitTimer;
};

// Fills the row without waiting for currentChanged, as when the navigation or the base of the
// history is replaced.
void PathButtonsBarPrivate::rebuildForCurrent()
{
    if (navigation)
        q->slotCurrentChanged(navigation->current());
}

// index may be at most buttons.size(). The caller counts up from 0, so a missing button is the
// next one, and list and layout keep the same order.
PathButton* PathButtonsBarPrivate::button(int index)
{
    if (index < buttons.size())
        return buttons.at(index);
    auto* button = new PathButton;
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    // The path is read when the menu is asked for, as setup() gives a reused button new paths.
    QObject::connect(button, &QWidget::customContextMenuRequested, q, [button](const QPoint& pos) {
        runPathMenu(button, pos, VFS::ptr()->entry(button->path()));
    });
    QObject::connect(button, &PathButton::pathTriggered, q, &PathButtonsBar::pathTriggered);
    // The icon and the gap take the first two positions, so button 0 goes to 2 and button 3 to 5.
    // The layout also makes the bar the button's parent.
    layout->insertWidget(index + 2, button);
    buttons.append(button);
    return button;
}

PathButtonsBar::PathButtonsBar(Navigation* navigation, QWidget* parent)
    : QFrame(parent)
    , d(new PathButtonsBarPrivate(this))
{
    d->rootEntry = VFS::ptr()->rootEntry();
    d->fitTimer.setSingleShot(true);
    d->fitTimer.setInterval(0);
    connect(&d->fitTimer, &QTimer::timeout, this, &PathButtonsBar::updateButtons);

    setProperty("_breeze_force_frame", true);
    // paintEvent() does not draw this frame, but its width still counts in frameWidth(), which
    // updateButtons() takes off.
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());

    d->layout = new QHBoxLayout(this);
    const int margin = qMax(3, style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth));
    d->layout->setContentsMargins(margin, 0, margin, 0);
    d->layout->setSpacing(0);

    // Needs the layout and rootEntry set above, as it fills the row at once.
    setNavigation(navigation);
    connect(VFS::ptr()->entryWatcher(), &EntryWatcher::entryChanged, this,
            &PathButtonsBar::entryChanged);
}

PathButtonsBar::~PathButtonsBar() = default;

void PathButtonsBar::setNavigation(Navigation* navigation)
{
    // Going on with the same navigation would connect its signals a second time.
    if (navigation == d->navigation)
        return;
    // Drops the lambda's connection too, as this is its context object.
    if (d->navigation)
        d->navigation->disconnect(this);
    d->navigation = navigation;
    if (!navigation)
        return;
    connect(navigation, &Navigation::currentChanged, this, &PathButtonsBar::slotCurrentChanged);
    connect(navigation, &Navigation::topLevelEntryChanged, this,
            [this] { d->rebuildForCurrent(); });
    d->rebuildForCurrent();
}

Navigation* PathButtonsBar::navigation() const
{
    return d->navigation;
}

void PathButtonsBar::setRootEntry(const Entry& entry)
{
    d->rootEntry = entry;
    d->rebuildForCurrent();
}

Entry PathButtonsBar::rootEntry() const
{
    return d->rootEntry;
}

QVector<PathButtonsBar::Item> PathButtonsBar::breadcrumbs(const Entry& entry, const Entry& base,
                                                          const QHash<QString, QString>& known)
{
    QVector<Item> items;
    const QString path = QDir::toNativeSeparators(entry.path());
    if (path.isEmpty())
        return items;
    VFS* vfs = VFS::ptr();
    QStringList parts = path.split(QDir::separator());
    Entry head;
    // "/home/user" splits into "", "home" and "user": the empty part goes and the file system is
    // the head. Any other path begins with its place, so there the first part is the head.
    if (path.startsWith(QDir::separator())) {
        parts.removeFirst();
        head = vfs->fileSystemEntry();
    } else {
        head = vfs->entry(parts.takeFirst());
    }
    const QStringList history = vfs->exploreParentPlacesHistory(head.path(), base);
    for (const QString& step : history) {
        const QString p = vfs->entry(step).path();
        items.append({p, p});
    }
    items.append({Props::ptr()->displayedName(head), head.path()});
    QString current = head.path();
    for (const QString& part : qAsConst(parts)) {
        current += QLatin1Char('/') + part;
        // A hit saves looking up the folder's entry and its name. The keys match because current
        // is built with "/" here, as it was for the items that filled known.
        const auto it = known.constFind(current);
        if (it != known.constEnd()) {
            items.append({it.value(), current});
            continue;
        }
        const Entry e = vfs->entry(current);
        items.append({e.isStoragePlace() ? part : Props::ptr()->displayedName(e), current});
    }
    return items;
}

QList<PathButton*> PathButtonsBar::buttons() const
{
    return d->buttons;
}

void PathButtonsBar::slotCurrentChanged(const Entry& entry)
{
    // Nothing to follow without a navigation.
    if (!d->navigation)
        return;
    // Made before any button, since button() counts on the icon and the gap being at positions 0
    // and 1.
    if (!d->iconLabel) {
        d->iconLabel = new WrenIconLabel;
        // The large default would not fit a bar as high as a line edit.
        d->iconLabel->setPixelMetricForIconSize(QStyle::PM_SmallIconSize);
        d->layout->insertWidget(0, d->iconLabel);
        d->layout->insertSpacing(1, 2);
    }
    d->iconLabel->setIcon(Props::ptr()->icon(entry));

    Entry base = d->navigation->topLevelEntry();
    if (base.isNull())
        base = d->rootEntry;
    const QVector<Item> items = breadcrumbs(entry, base, d->known);
    // Only the folders of the present row are kept, so the hash does not grow as the user moves
    // about.
    d->known.clear();
    for (const Item& item : items)
        d->known.insert(item.path, item.text);
    const int n = items.size();
    // The last item is the label's and the others get buttons: 4 items use buttons 0 to 2, and a
    // row that had 5 loses its last two.
    if (n >= 1) {
        for (int i = 0; i < n - 1; ++i)
            d->button(i)->setup(items.at(i).text, items.at(i).path, true);
        while (d->buttons.size() > n - 1) {
            PathButton* surplus = d->buttons.takeLast();
            // The click that led here can come from this very button, so it is hidden at once but
            // deleted only when control is back in the event loop.
            surplus->hide();
            surplus->deleteLater();
        }
    }

    if (n == 0) {
        if (d->dirLabel)
            d->dirLabel->clear();
    } else if (d->dirLabel) {
        d->dirLabel->setText(items.constLast().text);
    } else {
        d->dirLabel = new PathDirLabel(items.constLast().text);
        d->dirLabel->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(d->dirLabel, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
            if (d->navigation)
                runPathMenu(d->dirLabel, pos, d->navigation->current());
        });
        QFont bold = d->dirLabel->font();
        bold.setWeight(QFont::Bold);
        d->dirLabel->setFont(bold);
        d->dirLabel->setMargin(2);
        // The empty space is there first if the row was begun with an empty path; the label must
        // still come before it.
        const int at = d->emptySpace ? d->layout->indexOf(d->emptySpace) : -1;
        if (at >= 0)
            d->layout->insertWidget(at, d->dirLabel);
        else
            d->layout->addWidget(d->dirLabel);
    }

    if (!d->emptySpace) {
        d->emptySpace = new PathEmptySpaceWidget;
        connect(d->emptySpace, &PathEmptySpaceWidget::focused, this,
                &PathButtonsBar::editModeRequested);
        d->layout->addWidget(d->emptySpace);
    }
    updateButtons();
}

void PathButtonsBar::pathTriggered(const QString& path)
{
    // The folder may have gone since the row was made, so it is looked up again, and one that no
    // longer exists is not opened.
    const Entry entry = VFS::ptr()->entry(path);
    if (d->navigation && !entry.isNull() && VFS::ptr()->isEntryExists(entry))
        d->navigation->setCurrent(entry);
}

// With 200 left for the buttons and minimum widths of 60, 70 and 80 from the root side, the 80 and
// the 70 fit and leave 50, so the 60 is hidden.
void PathButtonsBar::updateButtons()
{
    int available = width() - 2 * frameWidth() - d->layout->contentsMargins().left()
        - d->layout->contentsMargins().right();
    if (d->iconLabel)
        available -= d->iconLabel->sizeHint().width();
    if (d->dirLabel)
        available -= d->dirLabel->sizeHint().width();
    if (d->emptySpace)
        available -= d->emptySpace->minimumWidth();
    // From the deepest up: once one does not fit, none above it shows.
    for (int i = d->buttons.size() - 1; i >= 0; --i) {
        PathButton* button = d->buttons.at(i);
        const int needed = button->minimumWidth();
        button->setVisible(needed <= available);
        // Taken off for a hidden button as well: the room is then below 0, so a narrower button
        // nearer the root cannot show with a gap after it.
        available -= needed;
    }
    Q_EMIT buttonsUpdated();
}

void PathButtonsBar::entryChanged(const Entry& entry)
{
    // The next rebuild then looks the name up again.
    d->known.remove(entry.path());
    if (d->navigation && d->iconLabel && entry == d->navigation->current())
        d->iconLabel->setIcon(Props::ptr()->icon(entry));
}

// The layout's own minimum would count the buttons shown, and the bar could not become narrow
// enough for updateButtons() to hide them.
QSize PathButtonsBar::minimumSizeHint() const
{
    return QSize(100, QWidget::minimumSizeHint().height());
}

void PathButtonsBar::paintEvent(QPaintEvent*)
{
    // Only a line edit's panel: the bar looks like the line that replaces it.
    QStyleOptionFrame option;
    initStyleOption(&option);
    // Qt's common style draws the edge of the panel only for a line width above 0.
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void PathButtonsBar::resizeEvent(QResizeEvent*)
{
    d->fitTimer.start();
}

void PathButtonsBar::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        if (d->dirLabel)
            d->dirLabel->setFont(font());
        break;
    case QEvent::StyleChange:
        if (d->navigation && d->iconLabel)
            d->iconLabel->setIcon(Props::ptr()->icon(d->navigation->current()));
        break;
    case QEvent::PaletteChange:
        if (d->dirLabel)
            d->dirLabel->setPalette(palette());
        for (PathButton* button : qAsConst(d->buttons))
            button->setPalette(palette());
        break;
    default:
        break;
    }
}

} // namespace Marlin
