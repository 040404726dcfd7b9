/*
 * Builds and runs a file dialog in which the places pane, the location bar and the folder view
 * share the folder widget's Navigation. The name field and the view's selection mirror each other:
 * selecting files writes their names, typing names selects entries, and selectedEntries() asks the
 * view first and the text second. The accept button and the folder's open request both end in
 * accept(), which enters folders, checks files against the file mode and only then closes. Preview
 * images are made on a pool thread and dropped when a newer request has overtaken them. Settings
 * are loaded near the end of construction, once the widgets exist, and saved in the destructor
 * while they still do.
 */
#include "dialogs/filedialog.h"
#include "dialogs/filedialog_p.h"

#include "places/categorizedplaceswidget.h"
#include "runtime/entryviewparameters.h"
#include "actions/fileactionsprovider.h"
#include "views/folderwidget.h"
#include "dialogs/guardedsignalblocker.h"
#include "places/locationbar.h"
#include "models/model.h"
#include "places/navigation.h"
#include "places/navigationactions.h"
#include "places/placeswidget.h"
#include "places/refreshaction.h"
#include "runtime/settings.h"
#include "places/viewmenu.h"
#include "places/viewtoolbutton.h"
#include "vfs.h"
#include "wrentabletmode.h"
#include "wrenthumbnails.h"

#include <KSeparator>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QRegExp>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qpa/qplatformdialoghelper.h>

#include <sys/stat.h>

namespace Marlin {

namespace {

// loadSettings() and saveSettings() must open the same group, or saved values are not found again.
const char groupName[] = "MarlinFileDialog";

// Gives the filter box a text when the caller passed no filters. The result is parsed again by
// patternsOfNameFilter(), so it has to stay readable there: "*.png *.jpg" is split at the space,
// and "All files (*)" yields "*" from its parentheses.
QString nameFilterTitle(const QStringList& patterns)
{
    const QString text = patterns.join(QLatin1Char(' '));
    if (text == QLatin1String("*"))
        return QCoreApplication::translate("QFileDialog", "All files (*)");
    return text;
}

// Only a regular file (links followed) is read for a preview: a FIFO or a
// device would block the reader.
bool isRegularFile(const QString& localPath)
{
    // An entry without a local path arrives here as an empty string and counts as not readable.
    if (localPath.isEmpty())
        return false;
    struct stat st;
    // A failing stat, for instance on a dangling link or a file removed meanwhile, gives false as
    // well. The encoded name is a temporary that lives until the end of the full expression, so
    // its pointer may be used in the call.
    return ::stat(QFile::encodeName(localPath).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Without a screen the rectangle is invalid, and loadSettings() then leaves the stored size
// unclamped.
QRect availableGeometry()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

// Takes the patterns out of the parentheses when the filter has a title, otherwise the whole text
// is the pattern list. "Images (*.png *.jpg)" gives "*.png" and "*.jpg"; a bare "*.txt" gives just
// itself. Empty parentheses give an empty list, which applyNameFilter() turns into "*".
QStringList FileDialog::patternsOfNameFilter(const QString& filter)
{
    static const QRegExp titled(QString::fromLatin1(QPlatformFileDialogHelper::filterRegExp));
    QString text = filter;
    QRegExp matcher = titled; // QRegExp keeps match state; one copy a call
    if (matcher.indexIn(text) >= 0)
        text = matcher.cap(2);
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Splits one string into filters. ";;" takes precedence, and line breaks separate only if no ";;"
// occurs: "A (*.a);;B (*.b)" gives two filters. Empty parts are kept, so a trailing ";;" adds a
// blank filter at the end.
QStringList FileDialog::splitNameFilter(const QString& text)
{
    // Splitting an empty text with empty parts kept would give a list of one blank string, and
    // setNameFilters() would then add a blank item instead of taking its branch for no filters.
    if (text.isEmpty())
        return {};
    QString separator = QStringLiteral(";;");
    if (!text.contains(separator) && text.contains(QLatin1Char('\n')))
        separator = QStringLiteral("\n");
    return text.split(separator, Qt::KeepEmptyParts);
}

// Turns the text of the name field into names, the reverse of what slotEntriesSelected() writes
// there for several files.
QStringList FileDialog::typedNames(const QString& text)
{
    // Only a text that starts with a quote is a list of quoted names: a
    // name may hold quotes itself.
    QStringList names;
    if (text.startsWith(QLatin1Char('"'))) {
        // Splitting at the quotes leaves the quoted names at the odd indexes: "a.txt" "b.txt"
        // becomes an empty part, a.txt, a space, b.txt and an empty part, so indexes 1 and 3 are
        // taken. A missing last quote does no harm to the name before it, and empty quotes are
        // skipped.
        const QStringList parts = text.split(QLatin1Char('"'), Qt::KeepEmptyParts);
        for (int i = 1; i < parts.size(); i += 2) {
            if (!parts.at(i).isEmpty())
                names << parts.at(i);
        }
    } else if (!text.isEmpty()) {
        names << text;
    }
    return names;
}

// The order of construction matters: the folder widget comes first because the location bar, the
// places and the toolbar actions are built on its navigation or model. The signals are connected
// before the start folder is set, and the settings are read last, when every widget they touch
// exists.
FileDialog::FileDialog(QWidget* parent, const QString& caption, const Entry& start, Mode mode,
                       const QStringList& nameFilters, ModelFilter::EntryFilters filters)
    : Dialog(parent)
    , d(std::make_unique<FileDialogPrivate>())
{
    d->q = this;
    EntryViewParameters::ptr()->initFromSettings();
    d->mode = mode;
    if (!caption.isEmpty())
        setWindowTitle(caption);
    else
        setWindowTitle(mode == OpenMode ? tr("Open file") : tr("Save file"));
    if (mode == OpenMode)
        setWindowIcon(QIcon::fromTheme(QStringLiteral("document-open")));
    else if (mode == SaveMode)
        setWindowIcon(QIcon::fromTheme(QStringLiteral("document-save")));

    QStyle* st = style();
    const int sideMargin = st->pixelMetric(QStyle::PM_LayoutLeftMargin);
    const int hSpacing = st->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);

    d->outerLayout = new QHBoxLayout(this);
    d->outerLayout->setContentsMargins(0, 0, 0, 0);
    d->outerLayout->setSpacing(0);
    d->innerLayout = new QVBoxLayout;
    d->innerLayout->setContentsMargins(0, 0, 0, 0);
    d->innerLayout->setSpacing(0);
    d->outerLayout->addLayout(d->innerLayout);

    d->folderWidget = new FolderWidget(filters, this);
    FolderWidget* folder = d->folderWidget;
    Navigation* navigation = folder->navigation();

    auto* topRow = new QHBoxLayout;
    topRow->setContentsMargins(sideMargin, 0, sideMargin, 0);
    topRow->setSpacing(hSpacing);
    d->folderLabel = new QLabel(tr("Folder") + QLatin1Char(':'), this);
    d->locationBar = new LocationBar(navigation, this);
    d->locationBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    d->toolBar = new QToolBar(this);
    d->toolBar->setIconSize(QSize(16, 16));
    topRow->addWidget(d->folderLabel);
    topRow->addWidget(d->locationBar);
    topRow->addWidget(d->toolBar);
    d->innerLayout->addLayout(topRow);

    d->splitter = new QSplitter(this);
    d->splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (Settings::ptr()->oldStylePlacesWidget()) {
        auto* panel = new PlacesWidget(this);
        d->places = panel;
    } else {
        auto* panel = new CategorizedPlacesWidget(this);
        d->places = panel;
    }
    QAbstractItemView* placesView = d->places->view();
    d->splitter->addWidget(placesView);
    d->splitter->addWidget(folder);
    // Only the folder pane is kept from being dragged shut; the places pane may still be
    // collapsed.
    d->splitter->setCollapsible(1, false);
    // The places keep their width; the folder takes what the dialog gains.
    d->splitter->setStretchFactor(1, 1);
    folder->model()->setArchivesAreFiles(true);
    folder->setHideShowHiddenAction(false);
    folder->setHideOpenActions(true);
    folder->setHideSendActions(true);
    folder->setHideFindAction(true);
    // Opening an item in the view takes the same path as the accept button, so the checks on
    // existence and overwriting apply to both.
    connect(folder, &FolderWidget::openActionRequested, this, &FileDialog::accept);
    d->places->setNavigation(navigation);
    navigation->setLockedEntries({VFS::ptr()->placesEntry()});

    d->previewLabel = new QLabel(this);
    d->previewLabel->hide();
    d->splitterRow = new QHBoxLayout;
    d->splitterRow->setSpacing(hSpacing);
    // A places view that draws its own frame is set in from the window's edge by the side margin.
    // A frameless one runs to the edge, and lines above and below mark it off instead.
    const auto* framed = qobject_cast<const QFrame*>(placesView);
    if (framed && framed->frameWidth() != 0) {
        d->splitterRow->setContentsMargins(sideMargin, 0, sideMargin, 0);
        d->innerLayout->addLayout(d->splitterRow);
    } else {
        d->innerLayout->addWidget(new KSeparator(Qt::Horizontal, this));
        d->innerLayout->addLayout(d->splitterRow);
        d->innerLayout->addWidget(new KSeparator(Qt::Horizontal, this));
    }
    d->splitterRow->addWidget(d->splitter);
    // The preview stands beside the splitter, not inside it, so showing it does not change the
    // number of panes that fitPlacesToNames() and the saved splitter state deal with.
    d->splitterRow->addWidget(d->previewLabel);

    d->navigationActions = new NavigationActions(navigation, this);
    d->navigationActions->addToToolBar(d->toolBar);
    d->refreshAction = new RefreshAction(navigation, this);
    d->refreshAction->addToToolBar(d->toolBar);
    d->toolBar->addAction(folder->fileActionsProvider()->createDirAction());
    auto* viewMenu = new ViewMenu(this);
    viewMenu->setFolderWidget(folder);
    d->toolBar->addWidget(new ViewToolButton(viewMenu, this));
    d->previewAction = new QAction(QIcon::fromTheme(QStringLiteral("view-preview")), tr("Preview"),
                                   this);
    d->previewAction->setCheckable(true);
    d->toolBar->addAction(d->previewAction);

    d->filterBox = new QComboBox(this);
    d->filterBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    d->filterBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (nameFilters.isEmpty())
        d->filterBox->addItem(nameFilterTitle(folder->model()->nameFilters()));
    else
        d->filterBox->addItems(nameFilters);
    d->filterBox->setCurrentIndex(0);
    // Applied by hand, because setCurrentIndex() does not emit textActivated, the signal that
    // leads to filterChanged().
    d->applyNameFilter(d->filterBox->currentText());

    auto* lower = new QWidget(this);
    d->grid = new QGridLayout(lower);
    d->pathLabel = new QLabel(tr("Path") + QLatin1Char(':'), lower);
    d->nameEdit = new QLineEdit(lower);
    d->nameEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    d->pathLabel->setBuddy(d->nameEdit);
    d->filterLabel = new QLabel(tr("Name filter:"), lower);
    d->filterLabel->setBuddy(d->filterBox);
    d->grid->addWidget(d->pathLabel, 0, 0);
    d->grid->addWidget(d->nameEdit, 0, 1);
    d->grid->addWidget(d->filterLabel, 1, 0);
    d->grid->addWidget(d->filterBox, 1, 1);
    d->buttonBox = new QDialogButtonBox(Qt::Vertical, lower);
    // The flag tells the buttons whether they are for saving; any mode other than OpenMode counts
    // as saving, as in setMode().
    d->buttons.addTo(d->buttonBox, mode != OpenMode);
    if (d->buttonBox->layout())
        d->buttonBox->layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The buttons span both rows of the grid, next to the name and the filter.
    d->grid->addWidget(d->buttonBox, 0, 2, 2, 1, Qt::AlignTop);
    connect(d->buttonBox, &QDialogButtonBox::accepted, this, &FileDialog::accept);
    connect(d->buttonBox, &QDialogButtonBox::rejected, this, &FileDialog::reject);
    d->innerLayout->addWidget(lower);

    auto* completer = new QCompleter(folder->model(), d->nameEdit);
    completer->setCompletionRole(Qt::DisplayRole);
    d->nameEdit->setCompleter(completer);
    // textEdited comes only from the user's typing, not from setText(). Names that
    // slotEntriesSelected() or selectEntry() put into the field therefore do not come back as a
    // new selection.
    connect(d->nameEdit, &QLineEdit::textEdited, this, &FileDialog::autoCompleteFileName);
    // A name picked from the completer's list is not reported as textEdited, so it needs a
    // connection of its own to reach the selection.
    connect(completer, QOverload<const QString&>::of(&QCompleter::activated), this,
            &FileDialog::autoCompleteFileName);

    connect(folder, &FolderWidget::currentChanged, this, &FileDialog::rootEntryChanged);
    // currentTextChanged also fires when code changes the box, so filterSelected may be emitted
    // without a choice by the user. The model's patterns follow only textActivated below and the
    // explicit calls of applyNameFilter().
    connect(d->filterBox, &QComboBox::currentTextChanged, this, &FileDialog::filterSelected);
    connect(folder, &FolderWidget::itemSelectionChanged, this, &FileDialog::slotEntriesSelected);
    connect(folder, &FolderWidget::entryHighlighted, this, &FileDialog::entryHighlighted);
    connect(d->filterBox, QOverload<const QString&>::of(&QComboBox::textActivated), this,
            &FileDialog::filterChanged);
    connect(d->previewAction, &QAction::toggled, this, &FileDialog::updatePreview);

    setTabOrder(d->locationBar, placesView);
    // The keys reach the folder widget's view, which the widget replaces
    // with each view mode: each one stands between places and name.
    const auto orderView = [this, placesView](QAbstractItemView* view) {
        if (!view)
            return;
        setTabOrder(placesView, view);
        setTabOrder(view, d->nameEdit);
    };
    orderView(folder->itemView());
    connect(folder, &FolderWidget::itemViewChanged, this, orderView);
    setTabOrder(d->nameEdit, d->filterBox);
    setTabOrder(d->filterBox, d->buttonBox);

    // The places come from the service after the dialog is made.
    d->placesFitTimer.setSingleShot(true);
    // With an interval of zero the fit runs when control returns to the event loop, so a burst of
    // model signals leads to a single fit.
    d->placesFitTimer.setInterval(0);
    connect(&d->placesFitTimer, &QTimer::timeout, this, [this] { d->fitPlacesToNames(); });
    const auto fitLater = [this] {
        if (d->placesFollowNames && !d->placesFitTimer.isActive())
            d->placesFitTimer.start();
    };
    QAbstractItemModel* placesModel = placesView->model();
    connect(placesModel, &QAbstractItemModel::rowsInserted, this, fitLater);
    connect(placesModel, &QAbstractItemModel::modelReset, this, fitLater);
    connect(placesModel, &QAbstractItemModel::layoutChanged, this, fitLater);
    connect(placesModel, &QAbstractItemModel::dataChanged, this, fitLater);
    // The scroll bar takes part in the wanted width, so the pane is fitted again when its range
    // changes and it may have appeared or gone.
    connect(placesView->verticalScrollBar(), &QScrollBar::rangeChanged, this, fitLater);
    // A handle moved by the user ends the automatic fitting for this dialog. setSizes() does not
    // emit splitterMoved, so fitPlacesToNames() does not switch itself off.
    connect(d->splitter, &QSplitter::splitterMoved, this, [this] { d->placesFollowNames = false; });

    VFS* vfs = VFS::ptr();
    // A start entry that is null or does not exist falls back to the file system entry; if that
    // does not exist either, no folder is set here.
    if (!start.isNull() && vfs->isEntryExists(start))
        folder->setCurrent(start);
    else if (vfs->isEntryExists(vfs->fileSystemEntry()))
        folder->setCurrent(vfs->fileSystemEntry());

    // loadSettings() restores the folder widget's saved state only from a zero timer.
    // checkTabletMode() below applies the default states at once, so the saved state comes later
    // and wins.
    d->loadSettings();
    d->tabletMode = wrenInTabletMode();
    d->desktopPlacesState = PlacesWidgetBase::defaultState(false);
    d->tabletPlacesState = PlacesWidgetBase::defaultState(true);
    d->desktopFolderState = FolderWidget::defaultState(false);
    d->tabletFolderState = FolderWidget::defaultState(true);
    checkTabletMode();
    // Saving starts with typing a name.
    if (mode == SaveMode)
        d->nameEdit->setFocus(Qt::OtherFocusReason);
}

FileDialog::~FileDialog()
{
    // Must happen here: the values are read from child widgets, which the base class destructor
    // deletes after this body has run.
    d->saveSettings();
}

// Sets the model's patterns from one filter text. A filter without patterns is replaced by "*", so
// a blank filter shows all names rather than depending on how the model takes an empty list.
void FileDialogPrivate::applyNameFilter(const QString& filter)
{
    QStringList patterns = FileDialog::patternsOfNameFilter(filter);
    if (patterns.isEmpty())
        patterns << QStringLiteral("*");
    folderWidget->model()->setNameFilters(patterns);
}

void FileDialogPrivate::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(groupName));
    // The toggled signal is already connected, so restoring a checked preview runs updatePreview()
    // at once.
    previewAction->setChecked(settings.value(QStringLiteral("previewIsOn"), false).toBool());
    int height = settings.value(QStringLiteral("height"), 480).toInt();
    int width = settings.value(QStringLiteral("width"), 640).toInt();
    const QRect available = availableGeometry();
    if (available.isValid()) {
        // Keeps a size saved on a larger screen usable: a width of 2560 becomes 1920 where 1920 is
        // available. Stored values of zero or less become 1.
        width = qBound(1, width, available.width());
        height = qBound(1, height, available.height());
    }
    q->resize(width, height);
    const QByteArray splitterState = settings.value(QStringLiteral("splitterState")).toByteArray();
    // A missing state and one the splitter refuses are treated alike: the places pane then follows
    // the width of its names until the user moves the handle.
    if (splitterState.isEmpty() || !splitter->restoreState(splitterState)) {
        placesFollowNames = true;
        fitPlacesToNames();
    }
    const QByteArray folderState = settings.value(QStringLiteral("folderWidgetState")).toByteArray();
    settings.endGroup();
    // After the constructor's layout of the tablet mode.
    QTimer::singleShot(0, folderWidget, [widget = folderWidget, folderState] {
        widget->restoreState(folderState);
    });
}

// Adds up what the places view needs to show its names uncut: the column's size hint, the frame on
// both sides, and the vertical scroll bar only while that is visible.
int FileDialogPrivate::placesNamesWidth() const
{
    QAbstractItemView* view = places->view();
    int width = view->sizeHintForColumn(0) + 2 * view->frameWidth();
    if (view->verticalScrollBar()->isVisible())
        width += view->verticalScrollBar()->sizeHint().width();
    return width;
}

// Gives the places pane the width of its names, limited to half of the total. In a dialog 640
// wide, names needing 180 give 180 and 460, while names needing 400 give 320 and 320.
void FileDialogPrivate::fitPlacesToNames()
{
    if (!placesFollowNames)
        return;
    const QList<int> sizes = splitter->sizes();
    if (sizes.size() < 2)
        return;
    // Before the splitter is shown its sizes do not yet reflect a layout, so the dialog's width
    // stands in for the total.
    const int total = splitter->isVisible() ? sizes.at(0) + sizes.at(1) : q->width();
    // The folder keeps at least half.
    const int wanted = qMin(placesNamesWidth(), total / 2);
    // On screen the pane only grows; names that have become shorter do not make it jump back.
    if (splitter->isVisible() && wanted <= sizes.at(0))
        return;
    splitter->setSizes({wanted, total - wanted});
}

void FileDialogPrivate::saveSettings()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(groupName));
    settings.setValue(QStringLiteral("previewIsOn"), previewAction->isChecked());
    settings.setValue(QStringLiteral("height"), q->height());
    settings.setValue(QStringLiteral("width"), q->width() - previewExtent());
    settings.setValue(QStringLiteral("splitterState"), splitter->saveState());
    settings.setValue(QStringLiteral("folderWidgetState"), folderWidget->saveState());
    settings.endGroup();
    settings.sync();
}

// Switches buttons and icon to another mode. The window title and the text in the name field stay
// as they are.
void FileDialog::setMode(Mode mode)
{
    if (mode == d->mode)
        return;
    d->mode = mode;
    d->buttons.setSave(mode != OpenMode);
    setWindowIcon(QIcon::fromTheme(mode == OpenMode ? QStringLiteral("document-open")
                                                    : QStringLiteral("document-save")));
    // As a dialog made for saving: the plug-in switches its dialog so.
    if (mode == SaveMode)
        d->nameEdit->setFocus(Qt::OtherFocusReason);
}

FileDialog::Mode FileDialog::mode() const
{
    return d->mode;
}

// Sets how many entries the view lets the user select; accept() later reads the same mode to
// choose its checks. Modes other than the three handled here are stored but leave the view's
// selection mode unchanged.
void FileDialog::setFileMode(FileMode mode)
{
    d->fileMode = mode;
    if (mode == AnyFile || mode == ExistingFile)
        d->folderWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    else if (mode == ExistingFiles)
        d->folderWidget->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

FileDialog::FileMode FileDialog::fileMode() const
{
    return d->fileMode;
}

void FileDialog::setNameFilter(const QString& filter)
{
    setNameFilters(splitNameFilter(filter));
}

// Replaces all filters and makes the first one current. An empty list leaves the box empty and the
// model on "*", so selectedNameFilter() then returns an empty string.
void FileDialog::setNameFilters(const QStringList& filters)
{
    // Clearing and refilling the box changes its current text, so filterSelected can be emitted
    // during this call.
    d->filterBox->clear();
    if (filters.isEmpty()) {
        d->folderWidget->model()->setNameFilters({QStringLiteral("*")});
        return;
    }
    d->filterBox->addItems(filters);
    d->filterBox->setCurrentIndex(0);
    d->applyNameFilter(d->filterBox->currentText());
}

void FileDialog::selectNameFilter(const QString& filter)
{
    // The whole text has to match, title and case included: "*.png" does not find "Images
    // (*.png)". An unknown filter leaves the current one in force.
    const int index = d->filterBox->findText(filter, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    d->filterBox->setCurrentIndex(index);
    d->applyNameFilter(d->filterBox->itemText(index));
}

QString FileDialog::selectedNameFilter() const
{
    return d->filterBox->currentText();
}

void FileDialog::setConfirmOverwrite(bool confirm)
{
    d->confirmOverwrite = confirm;
}

bool FileDialog::confirmOverwrite() const
{
    return d->confirmOverwrite;
}

void FileDialog::setDefaultSuffix(const QString& suffix)
{
    d->defaultSuffix = suffix;
}

QString FileDialog::defaultSuffix() const
{
    return d->defaultSuffix;
}

void FileDialog::setAcceptButtonText(const QString& text)
{
    d->buttons.setAcceptText(text);
}

QString FileDialog::acceptButtonText() const
{
    return d->buttons.acceptText();
}

void FileDialog::setRejectButtonText(const QString& text)
{
    d->buttons.setRejectText(text);
}

QString FileDialog::rejectButtonText() const
{
    return d->buttons.rejectText();
}

// Takes the mode as a plain number, compared with the model's view modes; any other value is
// ignored.
void FileDialog::setViewMode(int mode)
{
    switch (mode) {
    case Model::IconViewMode:
        d->folderWidget->applyIconView();
        break;
    case Model::TableViewMode:
        d->folderWidget->applyTableView();
        break;
    case Model::ListViewMode:
        d->folderWidget->applyListView();
        break;
    default:
        break;
    }
}

int FileDialog::viewMode() const
{
    return d->folderWidget->model()->mode();
}

void FileDialog::setEntryFilters(ModelFilter::EntryFilters filters)
{
    d->folderWidget->model()->rebuildWithEntryFilters(filters);
}

void FileDialog::setCurrent(const Entry& entry)
{
    d->folderWidget->setCurrent(entry);
}

Entry FileDialog::currentEntry() const
{
    return d->folderWidget->currentEntry();
}

// Shows the entry's folder and puts its name into the field. The entry need not exist: a suggested
// name for a new file still appears in the field, and only the highlight is left out.
void FileDialog::selectEntry(const Entry& entry)
{
    VFS* vfs = VFS::ptr();
    const Entry parent = vfs->parent(entry);
    // The folder changes before the highlight, so that the entry is looked for in its own folder.
    // A parent that is null, missing or already shown causes no change of folder.
    if (!parent.isNull() && vfs->isEntryExists(parent) && parent != currentEntry())
        d->folderWidget->setCurrent(parent);
    d->nameEdit->setText(entry.fileName());
    if (vfs->isEntryExists(entry))
        d->folderWidget->highlightEntry(entry);
}

// The view's selection takes precedence over the text, which counts only when nothing is selected.
// autoCompleteFileName() keeps the two in step while the user types.
EntryList FileDialog::selectedEntries() const
{
    const EntryList selected = d->folderWidget->selectedEntries();
    return selected.isEmpty() ? typedEntries() : selected;
}

Entry FileDialog::selectedEntry() const
{
    const EntryList entries = selectedEntries();
    return entries.isEmpty() ? Entry() : entries.first();
}

// Resolves the names in the field to entries. With /tmp/docs shown and the default suffix "txt",
// "notes" becomes /tmp/docs/notes.txt, "photo.png" becomes /tmp/docs/photo.png, and "/tmp/x.txt"
// is used as it stands. The entries need not exist; accept() checks that.
EntryList FileDialog::typedEntries() const
{
    const QStringList names = typedNames(d->nameEdit->text());
    QString folderPath = currentEntry().path();
    // The root folder already ends in a slash; adding another would make a path that starts with
    // two.
    if (!folderPath.endsWith(QLatin1Char('/')))
        folderPath += QLatin1Char('/');
    static const QMimeDatabase mimeDatabase;
    VFS* vfs = VFS::ptr();
    EntryList entries;
    for (QString name : qAsConst(names)) {
        if (name.isEmpty())
            continue;
        // Decided before the name is altered, as both the folder test and the final path depend on
        // it.
        const bool relative = !name.startsWith(QLatin1Char('/'));
        if (!d->defaultSuffix.isEmpty()) {
            // Asked in the shown folder, not the working one.
            const QString inFolder = relative ? folderPath + name : name;
            // An existing folder gets no suffix, so that typing its name still lets accept() enter
            // it. An ending the MIME database does not know counts as no suffix: the default one
            // is then appended after it.
            if (!QFileInfo(inFolder).isDir()
                && mimeDatabase.suffixForFileName(QFileInfo(name).fileName()).isEmpty()) {
                name += QLatin1Char('.') + d->defaultSuffix;
            }
        }
        if (relative)
            name.prepend(folderPath);
        const Entry entry = vfs->entry(name);
        // A name under a pure place resolves to nothing.
        if (!entry.isNull())
            entries << entry;
    }
    return entries;
}

void FileDialog::setExtraEntries(const EntryList& entries)
{
    d->places->setExtraEntries(entries);
}

EntryList FileDialog::extraEntries() const
{
    return d->places->extraEntries();
}

// Goes into the outer row, next to the whole column of location bar, panes and name field;
// addBottomWidget() appends to that column instead.
void FileDialog::addSideWidget(QWidget* widget)
{
    d->outerLayout->addWidget(widget);
}

void FileDialog::addBottomWidget(QWidget* widget)
{
    d->innerLayout->addWidget(widget);
}

// Rows 0 and 1 already hold the name and the filter, with labels in column 0, fields in column 1
// and the buttons in column 2. Further controls belong in row 2 and below.
QGridLayout* FileDialog::extraControlsLayout() const
{
    return d->grid;
}

namespace {

// Shared body of the static getters. The result is taken while the dialog is still alive, because
// the entries are read from its widgets. A cancelled dialog returns a default-constructed result:
// a null entry or an empty list.
template<typename Result, typename Take>
Result runDialog(QWidget* parent, const QString& caption, const Entry& start,
                 FileDialog::Mode mode, const QStringList& nameFilters,
                 ModelFilter::EntryFilters filters, Take take)
{
    FileDialog dialog(parent, caption, start, mode, nameFilters, filters);
    if (dialog.exec() == QDialog::Accepted)
        return take(dialog);
    return Result();
}

} // namespace

Entry FileDialog::getOpenEntry(QWidget* parent, const QString& caption, const Entry& start,
                               const QStringList& nameFilters, ModelFilter::EntryFilters filters)
{
    return runDialog<Entry>(parent, caption, start, OpenMode, nameFilters, filters,
                            [](const FileDialog& dialog) { return dialog.selectedEntry(); });
}

Entry FileDialog::getSaveEntry(QWidget* parent, const QString& caption, const Entry& start,
                               const QStringList& nameFilters, ModelFilter::EntryFilters filters)
{
    return runDialog<Entry>(parent, caption, start, SaveMode, nameFilters, filters,
                            [](const FileDialog& dialog) { return dialog.selectedEntry(); });
}

EntryList FileDialog::getOpenEntries(QWidget* parent, const QString& caption, const Entry& start,
                                     const QStringList& nameFilters,
                                     ModelFilter::EntryFilters filters)
{
    return runDialog<EntryList>(parent, caption, start, OpenMode, nameFilters, filters,
                                [](const FileDialog& dialog) { return dialog.selectedEntries(); });
}

int FileDialog::exec()
{
    d->places->expandFavorites();
    return QDialog::exec();
}

// Closes the dialog only if the choice passes every check; each early return leaves it open for
// another try.
void FileDialog::accept()
{
    // Emitted before the entries are read, so a directly connected slot can still change the
    // selection or the name.
    Q_EMIT aboutToAccept();
    const EntryList entries = selectedEntries();
    if (entries.isEmpty()) {
        QMessageBox::critical(this, windowTitle(), tr("No entry is selected."), QMessageBox::Ok);
        return;
    }
    for (const Entry& entry : entries) {
        // The first folder or place among the entries is entered instead of being returned, even
        // if files are selected with it: a.txt together with a folder docs leads into docs.
        if (entry.isDir() || entry.isPlace()) {
            d->folderWidget->setCurrent(entry);
            return;
        }
    }
    const auto box = [this](QMessageBox::Icon icon, const QString& text,
                            QMessageBox::StandardButtons buttons,
                            QMessageBox::StandardButton defaultButton) {
        QMessageBox message(icon, windowTitle(), text, buttons, this);
        // Names come from the file system: never markup.
        message.setTextFormat(Qt::PlainText);
        message.setDefaultButton(defaultButton);
        return message.exec();
    };
    VFS* vfs = VFS::ptr();
    if (d->fileMode == ExistingFile || d->fileMode == ExistingFiles) {
        // The first missing entry is reported by name and stops the check, so one message appears
        // for each attempt.
        for (const Entry& entry : entries) {
            if (!vfs->isEntryExists(entry)) {
                box(QMessageBox::Warning,
                    tr("%1\nFile not found.\nPlease verify the correct file name was given.")
                        .arg(entry.fileName()),
                    QMessageBox::Ok, QMessageBox::Ok);
                return;
            }
        }
    } else if (d->fileMode == AnyFile) {
        const Entry& first = entries.first();
        // The question needs all three conditions, so an open dialog never asks it. No is the
        // default button, and closing the box without Yes also keeps the dialog open.
        if (d->confirmOverwrite && d->mode != OpenMode && vfs->isEntryExists(first)) {
            const int answer =
                box(QMessageBox::Warning,
                    tr("%1 already exists.\nDo you want to replace it?").arg(first.fileName()),
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return;
        }
    }
    QDialog::accept();
}

// Reached only when the user picks a filter in the box; changes made by code call
// applyNameFilter() themselves.
void FileDialog::filterChanged(const QString& filter)
{
    d->applyNameFilter(filter);
}

// Carries the view's selection into the name field, the preview and the signals. Folders never
// enter the field, so with only folders selected, or nothing at all, a name typed for saving
// survives.
void FileDialog::slotEntriesSelected()
{
    const EntryList selected = d->folderWidget->selectedEntries();
    if (selected.size() == 1 && !selected.first().isDir()) {
        d->nameEdit->setText(selected.first().fileName());
    } else if (!selected.isEmpty()) {
        QStringList names;
        for (const Entry& entry : selected) {
            if (!entry.isDir())
                names << entry.fileName();
        }
        if (names.size() == 1) {
            d->nameEdit->setText(names.first());
        } else if (names.size() > 1) {
            // Several names are quoted so that typedNames() can tell them apart again: a.txt,
            // b.txt and a folder docs give "a.txt" "b.txt". A single name stays unquoted, even if
            // folders are selected beside it.
            for (QString& name : names)
                name = QLatin1Char('"') + name + QLatin1Char('"');
            d->nameEdit->setText(names.join(QLatin1Char(' ')));
        }
    }
    updatePreview();
    Q_EMIT entriesSelected(selected);
    if (selected.size() == 1)
        Q_EMIT entrySelected(selected.first());
}

// Starts a preview for a single selected entry with a local path and hides it in any other case.
// The result comes back through the watcher to showPreview() on the dialog's thread.
void FileDialog::updatePreview()
{
    // Counted up before any return, so that hiding the preview also outdates images still being
    // made.
    const quint64 request = ++d->previewRequest;
    const EntryList selected = d->folderWidget->selectedEntries();
    const Entry entry = selected.size() == 1 ? selected.first() : Entry();
    const QString localPath = entry.localPath();
    if (!d->previewAction->isChecked() || entry.isNull() || localPath.isEmpty()) {
        d->hidePreview();
        return;
    }
    // Made on a pool thread: a large picture must not stall browsing, and
    // only a regular file is read at all.
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture(), so that a job that finishes at once is not missed.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, request, entry] {
        // Deleted later, not now, because this runs inside the watcher's own signal and its result
        // is still read below.
        watcher->deleteLater();
        // If request 4 for a large picture ends after request 5 was made, 4 no longer equals the
        // counter and its image is dropped.
        if (request != d->previewRequest)
            return;
        d->showPreview(entry, watcher->result());
    });
    // The job captures only the path, by value, and touches no widget, as it runs outside the GUI
    // thread. A null image stands for no preview and makes showPreview() hide the label.
    watcher->setFuture(QtConcurrent::run([localPath] {
        if (!isRegularFile(localPath))
            return QImage();
        return WrenThumbnails::thumbnailImage(localPath, WrenThumbnails::Large, QString());
    }));
}

// Shows a finished image and widens the window for it. The selection and the preview switch are
// compared again because time has passed since the image was asked for.
void FileDialogPrivate::showPreview(const Entry& entry, const QImage& image)
{
    const EntryList selected = folderWidget->selectedEntries();
    if (image.isNull() || selected.size() != 1 || selected.first() != entry
        || !previewAction->isChecked()) {
        hidePreview();
        return;
    }
    const bool wasVisible = previewLabel->isVisible();
    const int oldWidth = previewLabel->width();
    previewLabel->setPixmap(QPixmap::fromImage(image));
    if (wasVisible) {
        const int newWidth = previewLabel->sizeHint().width();
        // A preview already on screen changes the window only by the difference: from a label 200
        // wide to one of 256 the window grows by 56, and the splitter keeps its width.
        if (newWidth != oldWidth)
            q->resize(q->width() + newWidth - oldWidth, q->height());
    } else {
        // The window grows by the preview instead of squeezing the splitter.
        const int oldMinimum = splitter->minimumWidth();
        // Pinned at its present width, the splitter cannot give way to the label. With the
        // splitter at 600, a label of 256 and a spacing of 6, the row needs 862, margins aside,
        // and the window has to grow.
        splitter->setMinimumWidth(splitter->width());
        previewLabel->show();
        if (QLayout* layout = q->layout())
            layout->activate(); // grows the window to the new minimum
        splitter->setMinimumWidth(oldMinimum);
        // The window's minimum follows at once, so that it may shrink again.
        if (QLayout* layout = q->layout())
            layout->activate();
    }
}

int FileDialogPrivate::previewExtent() const
{
    // The label and the spacing before it: what the window grew by.
    return previewLabel->isVisible() ? previewLabel->width() + splitterRow->spacing() : 0;
}

// Reverses showPreview(): the window gives back the width of the label and its spacing, and the
// splitter stays as wide as it was.
void FileDialogPrivate::hidePreview()
{
    if (!previewLabel->isVisible())
        return;
    // Measured before the label is hidden, since previewExtent() is zero afterwards.
    const int amount = previewExtent();
    const int oldMaximum = splitter->maximumWidth();
    // Holds the splitter at its present width while the layout is recomputed, or it would spread
    // into the space the label leaves. The old maximum returns only after the window has shrunk.
    splitter->setMaximumWidth(splitter->width());
    previewLabel->hide();
    if (QLayout* layout = q->layout())
        layout->activate();
    q->resize(q->width() - amount, q->height());
    splitter->setMaximumWidth(oldMaximum);
}

// Selects in the view what the text names. The default suffix counts here too: with "txt" set,
// typing "notes" asks for notes.txt.
void FileDialog::autoCompleteFileName(const QString& text)
{
    // The folder widget's signals are held back, because slotEntriesSelected() would otherwise
    // rewrite the field while the user is typing in it.
    GuardedSignalBlocker blocker(d->folderWidget);
    // Such a text clears the selection instead of being resolved on every key press;
    // selectedEntries() then falls back to the text itself.
    if (text.startsWith(QLatin1String("//")) || text.startsWith(QLatin1Char('\\')))
        d->folderWidget->selectEntries({});
    else
        d->folderWidget->selectEntries(typedEntries());
}

// Applies the layout kept for the mode in d->tabletMode. It does not ask the system, so the flag
// has to be set before the call, as the constructor and changeEvent() do.
void FileDialog::checkTabletMode()
{
    if (d->tabletMode) {
        d->places->restoreState(d->tabletPlacesState);
        d->folderWidget->restoreState(d->tabletFolderState);
        const int size = style()->pixelMetric(QStyle::PM_ToolBarIconSize);
        d->toolBar->setIconSize(QSize(size, size));
    } else {
        d->places->restoreState(d->desktopPlacesState);
        d->folderWidget->restoreState(d->desktopFolderState);
        d->toolBar->setIconSize(QSize(16, 16));
    }
    d->folderWidget->setShowSelectionControl(d->tabletMode);
}

void FileDialog::changeEvent(QEvent* event)
{
    // A style change alone is not enough: the mode must differ from the remembered one, so a mere
    // change of theme leaves the layout as it is.
    if (event->type() == QEvent::StyleChange && wrenInTabletMode() != d->tabletMode) {
        (d->tabletMode ? d->tabletPlacesState : d->desktopPlacesState) = d->places->saveState();
        (d->tabletMode ? d->tabletFolderState : d->desktopFolderState) =
            d->folderWidget->saveState();
        // Flipped only after both states are saved, because the flag selects which pair they are
        // stored in. Flipping first would overwrite the states of the mode being entered.
        d->tabletMode = !d->tabletMode;
        // Put off until control returns to the event loop, so that the widgets are laid out anew
        // after the style change has been handled and not in the midst of it.
        QTimer::singleShot(0, this, &FileDialog::checkTabletMode);
    }
    QWidget::changeEvent(event);
}

} // namespace Marlin
