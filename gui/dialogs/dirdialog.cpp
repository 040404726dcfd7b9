/*
 * Lets the user choose a folder in a tree or by typing a path, and keeps the two in step. A
 * selection in the tree arrives in entriesSelected(), which records it and echoes its path into
 * the field; typed text goes through typedPath() to the tree with that echo switched off. accept()
 * compares the field with the last echo to decide whether the typed path or the recorded selection
 * counts. The dialog also scrolls to the current folder until the user takes over, and keeps
 * separate tree states for tablet and desktop mode.
 */
#include "dialogs/dirdialog.h"
#include "dialogs/dirdialog_p.h"

#include "runtime/entryviewparameters.h"
#include "actions/fileactionsprovider.h"
#include "runtime/global.h"
#include "models/model.h"
#include "places/navigation.h"
#include "places/pathcompleter.h"
#include "views/scheduledupdatetreeview.h"
#include "views/treewidget.h"
#include "views/treewidget_p.h"
#include "vfs.h"
#include "wrentabletmode.h"

#include <KSeparator>

#include <QAbstractItemView>
#include <QAction>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace Marlin {

namespace {

const char groupName[] = "DirDialog";

// Ends following the current folder at the user's first scroll, click or
// key in the tree; brings it back into view when the tree is resized.
class TreeFollower : public QObject
{
public:
    explicit TreeFollower(DirDialogPrivate* dialog) : QObject(dialog->q), m_dialog(dialog) {}

    // Installed on both the tree view and its viewport. It only observes: events go on to their
    // receiver. The resize case is limited to the viewport, whose size decides which rows are
    // visible.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            m_dialog->stopFollowing();
            break;
        case QEvent::Resize:
            if (watched == m_dialog->treeView->viewport())
                m_dialog->revealCurrent();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    DirDialogPrivate* const m_dialog;
};

void inputError(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, DirDialog::tr("Input error"), text, QMessageBox::Ok);
}

} // namespace

// Builds the dialog in an order that matters: the path field before the tree that writes to it,
// the signal connections before the start folder is set, and the tablet state last, once the tree
// is complete.
DirDialog::DirDialog(QWidget* parent, const QString& caption, const Entry& start)
    : Dialog(parent)
    , d(std::make_unique<DirDialogPrivate>())
{
    // Set before anything else uses the private object; TreeFollower, for one, takes q as its
    // parent.
    d->q = this;
    EntryViewParameters::ptr()->initFromSettings();
    setWindowIcon(QIcon::fromTheme(QStringLiteral("document-open")));
    setWindowTitle(caption);

    d->outerLayout = new QHBoxLayout(this);
    d->outerLayout->setContentsMargins(0, 0, 0, 0);
    d->outerLayout->setSpacing(0);
    d->innerLayout = new QVBoxLayout;
    d->innerLayout->setContentsMargins(0, 0, 0, 0);
    d->innerLayout->setSpacing(0);
    d->outerLayout->addLayout(d->innerLayout);

    // Created ahead of the tree because entriesSelected() writes into pathEdit, and may run as
    // soon as the tree has a root or a current folder.
    d->pathLabel = new QLabel(tr("Path") + QLatin1Char(':'), this);
    d->pathEdit = new QLineEdit(this);
    d->pathEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    d->pathLabel->setBuddy(d->pathEdit);

    VFS* vfs = VFS::ptr();
    d->navigation = new Navigation(this);
    d->navigation->setLockedEntries({vfs->placesEntry()});

    d->tree = new TreeWidget(d->navigation, this);
    d->tree->model()->setArchivesAreFiles(true);
    d->tree->setHeaderHidden(true);
    d->tree->setHideShowHiddenAction(false);
    // A tree without a frame runs to the dialog's edges and needs a separator line below it. A
    // framed one goes into a holder whose layout margins keep the frame off the edges.
    if (d->tree->frameWidth() < 1) {
        d->innerLayout->addWidget(d->tree);
        d->innerLayout->addWidget(new KSeparator(Qt::Horizontal, this));
    } else {
        auto* holder = new QWidget(this);
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->addWidget(d->tree);
        d->innerLayout->addWidget(holder);
    }

    // Connected before the root and the start folder are set, so that a selection these calls
    // cause is recorded and shown in the path field.
    connect(d->tree, &TreeWidget::entriesSelected, this, &DirDialog::entriesSelected);
    d->tree->setRootEntry(vfs->rootEntry());
    d->navigation->setCurrent(start);

    d->treeView = TreeWidgetPrivate::get(d->tree)->view;
    d->follower = new TreeFollower(d.get());
    d->treeView->installEventFilter(d->follower);
    d->treeView->viewport()->installEventFilter(d->follower);
    // actionTriggered comes from the user working the scroll bar, not from a value set by code.
    // The scrollTo() in revealCurrent() therefore does not end the following.
    for (QScrollBar* bar : {d->treeView->verticalScrollBar(), d->treeView->horizontalScrollBar()})
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { d->stopFollowing(); });
    // Rows come in batches; one look after each turn of the event loop.
    d->revealTimer.setSingleShot(true);
    d->revealTimer.setInterval(0);
    connect(&d->revealTimer, &QTimer::timeout, this, [this] { d->revealCurrent(); });
    // Starts the timer at most once per turn: three batches of rows arriving together lead to a
    // single revealCurrent().
    const auto revealLater = [this] {
        if (d->followCurrent && !d->revealTimer.isActive())
            d->revealTimer.start();
    };
    Model* treeModel = d->tree->model();
    connect(treeModel, &QAbstractItemModel::rowsInserted, this, revealLater);
    connect(treeModel, &QAbstractItemModel::layoutChanged, this, revealLater);
    connect(treeModel, &QAbstractItemModel::modelReset, this, revealLater);
    connect(d->navigation, &Navigation::currentChanged, this, revealLater);

    d->pathEdit->setCompleter(new PathCompleter(d->tree->model(), d->pathEdit));
    connect(d->pathEdit, &QLineEdit::textChanged, this,
            [this](const QString& text) { d->typedPath(text); });

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    grid->addWidget(d->pathLabel, 0, 0);
    grid->addWidget(d->pathEdit, 0, 1);

    d->buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    d->buttons.addTo(d->buttonBox, false);
    connect(d->buttonBox, &QDialogButtonBox::accepted, this, &DirDialog::accept);
    connect(d->buttonBox, &QDialogButtonBox::rejected, this, &DirDialog::reject);

    FileActionsProvider* actions = d->tree->fileActionsProvider();
    d->newFolderButton = new QToolButton(this);
    d->newFolderButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    d->newFolderButton->setDefaultAction(actions->createDirButtonAction());
    // Off until followFolder(), called below, has found out what the start folder permits.
    d->newFolderButton->setEnabled(false);
    d->buttonBox->addButton(d->newFolderButton, QDialogButtonBox::ActionRole);
    connect(actions, &FileActionsProvider::needActionsUpdate, this, [this, actions] {
        actions->updateActions({d->tree->currentEntry()}, d->tree->rootEntry(),
                               FileActionsProvider::SelectedEntries);
    });
    // The tool button follows its action's state; a pure place (nowhere to
    // write) keeps it disabled either way.
    QAction* createDir = actions->createDirButtonAction();
    // Captures the pointers by value because the lambda runs long after the constructor has
    // returned.
    const auto followPlace = [button = d->newFolderButton, createDir, navigation = d->navigation] {
        const Entry current = navigation->current();
        button->setEnabled(createDir->isEnabled() && !current.isNull() && !current.isPurePlace());
    };
    // The action's state is what the provider finds for the folder the
    // tree shows, found anew whenever that folder changes: found only when
    // the action is used, the state of a folder where no folder can be made
    // would stay with every folder after it.
    const auto followFolder = [this, actions, followPlace] {
        actions->updateActions({d->tree->currentEntry()}, d->tree->rootEntry(),
                               FileActionsProvider::SelectedEntries);
        followPlace();
    };
    // A folder can change through the navigation or through a selection in the tree, so both
    // signals refresh the action. The button is the context object, which ends these connections
    // when it is destroyed.
    connect(d->navigation, &Navigation::currentChanged, d->newFolderButton, followFolder);
    connect(d->tree, &TreeWidget::entriesSelected, d->newFolderButton, followFolder);
    // A tool button copies the enabled state of its default action whenever that changes.
    // followPlace runs on the same change and applies the rule for pure places again.
    connect(createDir, &QAction::changed, d->newFolderButton, followPlace);
    followFolder();

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->addLayout(grid);
    bottomLayout->addWidget(d->buttonBox);
    d->innerLayout->addWidget(bottom);

    d->loadSettings();
    d->tabletMode = wrenInTabletMode();
    // Both states start from defaults, so the first switch to the other mode already has something
    // to restore.
    d->desktopState = TreeWidget::defaultState(false);
    d->tabletState = TreeWidget::defaultState(true);
    checkTabletMode();
}

DirDialog::~DirDialog()
{
    // It looks at this dialog's state, which goes before the tree.
    delete d->follower;
    // Runs however the dialog ended, so the size is kept after Cancel too.
    d->saveSettings();
}

// Restores the size, 640 by 480 if none is stored, and fits it to the primary screen: a stored
// width of 3000 becomes 1920 where 1920 are available, and a zero or unreadable number becomes 1.
// Without a screen the stored numbers are used as they are.
void DirDialogPrivate::loadSettings()
{
    QSettings* settings = Global::ptr()->settings();
    settings->beginGroup(QLatin1String(groupName));
    int height = settings->value(QStringLiteral("height"), 480).toInt();
    int width = settings->value(QStringLiteral("width"), 640).toInt();
    settings->endGroup();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        width = qBound(1, width, available.width());
        height = qBound(1, height, available.height());
    }
    q->resize(width, height);
}

void DirDialogPrivate::saveSettings()
{
    QSettings* settings = Global::ptr()->settings();
    settings->beginGroup(QLatin1String(groupName));
    settings->setValue(QStringLiteral("height"), q->height());
    settings->setValue(QStringLiteral("width"), q->width());
    settings->endGroup();
    settings->sync();
}

// Brings the current row into view unless following has ended or the tree is not visible yet.
void DirDialogPrivate::revealCurrent()
{
    if (!followCurrent || !treeView->isVisible())
        return;
    const QModelIndex index = treeView->currentIndex();
    if (!index.isValid())
        return;
    const QRect rect = treeView->visualRect(index);
    const QRect viewport = treeView->viewport()->rect();
    // A row that is already fully visible stays where it is, so the tree does not jump with each
    // batch. In a viewport 300 pixels high, rows may reach down to 299; one spanning 290 to 309 is
    // cut off and gets centred. An invalid rectangle, as for a row under a collapsed parent, also
    // goes on to scrollTo().
    if (rect.isValid() && rect.top() >= viewport.top() && rect.bottom() <= viewport.bottom())
        return;
    treeView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void DirDialogPrivate::stopFollowing()
{
    followCurrent = false;
}

// Moves the tree along while the user types. If /srv/data/new does not exist, the tree goes to
// /srv/data and the field keeps the full text. Just one level is tried: when the parent is missing
// too, the tree stays put.
void DirDialogPrivate::typedPath(const QString& text)
{
    VFS* vfs = VFS::ptr();
    Entry target = vfs->entry(text);
    if (target.isNull())
        return;
    if (!target.exists()) {
        target = vfs->parent(target);
        if (target.isNull() || !target.exists())
            return;
    }
    // Without this, the selection caused by setCurrentEntry() would write its path back into the
    // field and replace what is being typed, such as /srv/data/new by /srv/data.
    echoSelection = false;
    tree->setCurrentEntry(target);
    echoSelection = true;
}

// Goes through the navigation shared with the tree, so current() reports the folder from the same
// source.
void DirDialog::setCurrent(const Entry& entry)
{
    d->navigation->setCurrent(entry);
}

Entry DirDialog::current() const
{
    return d->navigation->current();
}

EntryList DirDialog::selectedEntries() const
{
    return d->selection;
}

// The first of the recorded entries, or a null Entry when nothing has been selected.
Entry DirDialog::selectedEntry() const
{
    return d->selection.isEmpty() ? Entry() : d->selection.first();
}

// Any mode other than OpenMode gets the "Save" wording. An accept text set by the caller survives
// the change, because setSave() leaves custom texts alone.
void DirDialog::setMode(int mode)
{
    if (mode == d->mode)
        return;
    d->mode = mode;
    d->buttons.setSave(mode != OpenMode);
    setWindowIcon(QIcon::fromTheme(mode ? QStringLiteral("document-save")
                                        : QStringLiteral("document-open")));
}

int DirDialog::mode() const
{
    return d->mode;
}

void DirDialog::setAcceptButtonText(const QString& text)
{
    d->buttons.setAcceptText(text);
}

QString DirDialog::acceptButtonText() const
{
    return d->buttons.acceptText();
}

void DirDialog::setRejectButtonText(const QString& text)
{
    d->buttons.setRejectText(text);
}

QString DirDialog::rejectButtonText() const
{
    return d->buttons.rejectText();
}

void DirDialog::setCreateFolderButtonHidden(bool hidden)
{
    d->newFolderButton->setHidden(hidden);
}

// Puts a widget beside the whole dialog content; null just takes the present one out. The replaced
// widget is only removed from the layout: it remains a child of the dialog, and hiding or deleting
// it is up to the caller.
void DirDialog::setSideWidget(QWidget* widget)
{
    if (d->sideWidget)
        d->outerLayout->removeWidget(d->sideWidget);
    d->sideWidget = widget;
    if (widget)
        d->outerLayout->addWidget(widget);
}

// Works like setSideWidget(), but appends the widget to the inner layout, below the buttons.
void DirDialog::setBottomWidget(QWidget* widget)
{
    if (d->bottomWidget)
        d->innerLayout->removeWidget(d->bottomWidget);
    d->bottomWidget = widget;
    if (widget)
        d->innerLayout->addWidget(widget);
}

// Runs a modal dialog and returns the chosen folder, or a null Entry if the user cancels.
Entry DirDialog::getExistingDirectory(QWidget* parent, const QString& caption, const Entry& start)
{
    DirDialog dialog(parent, caption, start);
    if (dialog.exec() == QDialog::Accepted)
        return dialog.selectedEntry();
    return Entry();
}

void DirDialog::accept()
{
    // Sent before the checks, so a refusal may still follow. Listeners must not take it as proof
    // that the dialog will close.
    Q_EMIT aboutToAccept();
    // A typed path that the tree could not select (a name still to be made)
    // must not be replaced by the parent the tree moved to.
    const QString typed = d->pathEdit->text();
    // A field that is empty or still holds the last echo means the tree's selection counts. With
    // /srv/data echoed and /srv/data/new typed, the texts differ and the typed path is checked on
    // its own.
    if (!typed.isEmpty() && typed != d->echoedText) {
        const Entry entry = VFS::ptr()->entry(typed);
        if (entry.isNull() || !entry.exists()) {
            inputError(this, tr("Selected entry is not a folder."));
            return;
        }
        if (!checkEntry(entry))
            return;
        // Replaces what the tree recorded, so selectedEntry() returns the folder that was typed.
        d->selection = {entry};
        QDialog::accept();
        return;
    }
    if (checkSelection())
        QDialog::accept();
}

// Records the tree's selection. An empty one is ignored, so the last real selection remains the
// answer.
void DirDialog::entriesSelected(const EntryList& entries)
{
    if (entries.isEmpty())
        return;
    d->selection = entries;
    // setText() fires typedPath(), which selects the same folder again, but with the echo off, so
    // the exchange ends there. During typing echoedText keeps its old value, and that difference
    // is how accept() recognises typed text.
    if (d->echoSelection) {
        d->echoedText = entries.first().path();
        d->pathEdit->setText(d->echoedText);
    }
}

void DirDialog::checkTabletMode()
{
    d->tree->restoreState(d->tabletMode ? d->tabletState : d->desktopState);
}

// Swaps the tree's state when a style change comes with a switch of tablet mode. The state being
// left is saved before the flag flips; flipped earlier, it would be filed under the wrong mode.
void DirDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange && wrenInTabletMode() != d->tabletMode) {
        (d->tabletMode ? d->tabletState : d->desktopState) = d->tree->saveState();
        d->tabletMode = !d->tabletMode;
        // Restoring waits for the event loop, so the style change is over before the tree is
        // altered. The call is dropped if the dialog is destroyed first.
        QTimer::singleShot(0, this, &DirDialog::checkTabletMode);
    }
    QWidget::changeEvent(event);
}

// Accepts real folders and places that stand for a folder. It shows the error itself, so callers
// just stop on false.
bool DirDialog::checkEntry(const Entry& entry)
{
    if (entry.isDir() || entry.isDirPlace())
        return true;
    inputError(this, tr("Selected entry is not a folder."));
    return false;
}

// Judges only the first selected entry, the one selectedEntry() returns.
bool DirDialog::checkSelection()
{
    if (d->selection.isEmpty()) {
        inputError(this, tr("No folder is selected."));
        return false;
    }
    return checkEntry(d->selection.first());
}

} // namespace Marlin
