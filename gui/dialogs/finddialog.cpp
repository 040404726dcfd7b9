/*
 * Builds the find form, runs a worker thread that walks the chosen folder, and fills a result view
 * with the matches. Pressing Find checks the pattern, empties the result place and waits for that
 * place to be listed again; only then does startSearch() set up and launch the worker. Matches
 * return through queued signals, go into the place, and then wait in a list that a timer drains
 * into the view's model in slices. The paused flags are shared by the Pause button, the worker's
 * quota and the end of a search, and the buttons follow whether the worker runs.
 */
#include "dialogs/finddialog.h"
#include "dialogs/finddialog_p.h"

#include "models/corepluginsmanager.h"
#include "dialogs/dirdialog.h"
#include "dialogs/elidedlabel.h"
#include "models/entrymatchvalidator.h"
#include "dialogs/findpluginwidget.h"
#include "dialogs/findthread.h"
#include "views/folderwidget.h"
#include "runtime/global.h"
#include "models/model.h"
#include "runtime/open.h"
#include "models/propsplugin.h"
#include "vfs.h"
#include "vfsplacebase.h"
#include "wrenhelp.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExp>
#include <QSettings>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Marlin {

namespace {

// Loading and saving must use the same group, or the stored size and view state are not found
// again.
const char groupName[] = "FindDialog";
// The view takes results in slices of about this long each, one a turn.
constexpr qint64 showBudgetNs = 15 * 1000 * 1000;
// A slow turn can't shrink the slice below this, so showing the results keeps moving forward.
constexpr int minShowSlice = 64;

} // namespace

// The order matters: the form comes first because later steps use its widgets, and the result view
// must exist before loadSettings() restores its state.
FindDialog::FindDialog(const Entry& start, QWidget* parent)
    : Dialog(parent)
    , d(std::make_unique<FindDialogPrivate>())
{
    d->q = this;
    // Queued connections copy their arguments, so both types must be registered under the names
    // used in the signatures.
    qRegisterMetaType<Entry>("Marlin::Entry");
    qRegisterMetaType<EntryList>("Marlin::EntryList");

    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-search")));
    d->buildForm();
    setWindowTitle(tr("Find"));
    // The archives tick is remembered before it is cleared, so it comes back with subdirs. With
    // archives ticked, switching subdirs off leaves it unticked and disabled; switching subdirs on
    // ticks it again.
    connect(d->includingSubdirsCB, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) {
            d->archivesChoice = d->includingArchivesCB->isChecked();
            d->includingArchivesCB->setChecked(false);
            d->includingArchivesCB->setEnabled(false);
        } else {
            d->includingArchivesCB->setEnabled(true);
            d->includingArchivesCB->setChecked(d->archivesChoice);
        }
    });

    // The view lets hidden entries through, since the walk's own hidden files option decides
    // whether they are matched.
    d->resultWidget = new FolderWidget(
        ModelFilter::EntryFilters(ModelFilter::AllEntries | ModelFilter::ShowHidden), this);
    d->resultWidget->setFindMode(true);
    connect(d->resultWidget, &FolderWidget::openActionRequested, this,
            [this](const EntryList& entries, const Entry&) { openEntries(entries); });
    d->worker = new FindThread(this);
    d->showTimer = new QTimer(this);
    // An interval of zero fires once per pass of the event loop, so input and painting get their
    // turn between slices.
    d->showTimer->setInterval(0);
    connect(d->showTimer, &QTimer::timeout, this, [this] { d->showSomeResults(); });
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    help->setContext(Qt::WindowShortcut);
    connect(help, &QShortcut::activated, this, &FindDialog::openHelpDialog);
    d->resultHolder->layout()->addWidget(d->resultWidget);

    // Unique while the dialog lives.
    d->resultPlace = VFS::ptr()->placeBase()->createPlace(
        QString::number(quintptr(this)), Entry::GenericPlaceType, QString());
    d->resultWidget->setEntry(d->resultPlace);

    for (PropsPlugin* plugin : CorePluginsManager::ptr()->propsPlugins()) {
        for (FindPluginWidget* page : plugin->createFindWidgets(this)) {
            if (!page)
                continue;
            // A single & in a tab title marks a shortcut key, so it is doubled: "R&D" becomes
            // "R&&D" and is shown as "R&D".
            QString title = page->windowTitle();
            d->tabWidget->addTab(page, title.replace(QLatin1Char('&'), QLatin1String("&&")));
            d->criteriaPages.append(page);
        }
    }
    d->pLEPattern->setText(QStringLiteral("*"));
    d->pLESearchDir->setText(start.isNull() ? VFS::ptr()->fileSystemEntry().path() : start.path());
    d->loadSettings();

    connect(d->resultWidget, &FolderWidget::itemSelectionChanged, this, &FindDialog::entriesSelected);
    // The worker emits from its own thread; queued delivery runs these slots in the dialog's
    // thread, where widgets may be touched. It also means a signal can arrive after its search has
    // ended, which the slots have to allow for.
    connect(d->worker, &FindThread::enumeratedEntry, this, &FindDialog::notifyEnumeratedEntry,
            Qt::QueuedConnection);
    connect(d->worker, &FindThread::matchedEntries, this, &FindDialog::notifyMatchedEntries,
            Qt::QueuedConnection);
    connect(d->worker, &FindThread::quotaSuspend, this, &FindDialog::quotaSuspend,
            Qt::QueuedConnection);
    connect(d->worker, &QThread::finished, this, &FindDialog::slotDone, Qt::QueuedConnection);
    connect(d->pPBBrowse, &QToolButton::clicked, this, &FindDialog::pbBrowseClicked);
    connect(d->pPBFind, &QPushButton::clicked, this, &FindDialog::pbFindClicked);
    connect(d->pPBPause, &QPushButton::clicked, this, &FindDialog::pbPauseClicked);
    connect(d->pPBStop, &QPushButton::clicked, this, &FindDialog::pbStopClicked);
    connect(d->pPBClose, &QPushButton::clicked, this, &FindDialog::pbCloseClicked);
    // Nothing runs yet, so this leaves Find enabled and Pause and Stop disabled.
    d->updateControls();
    d->pLEPattern->setFocus();
}

// The worker stops before its result place is destroyed. The settings can still be read from the
// widgets here, because Qt deletes child widgets later, in the base class destructor.
FindDialog::~FindDialog()
{
    d->worker->stopSearch();
    VFS::ptr()->placeBase()->destroyPlace(d->resultPlace);
    d->saveSettings();
}

// Creates the widgets and layouts only; the constructor connects them and puts the result view
// into resultHolder. The size set here holds until loadSettings() finds a stored one.
void FindDialogPrivate::buildForm()
{
    q->setObjectName(QStringLiteral("FindDialog"));
    q->resize(607, 616);
    auto* top = new QVBoxLayout(q);

    tabWidget = new QTabWidget(q);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    nameTab = new QWidget;
    nameTab->setObjectName(QStringLiteral("nameTab"));
    tabWidget->addTab(nameTab, FindDialog::tr("Location"));
    auto* tabLayout = new QVBoxLayout(nameTab);
    auto* grid = new QGridLayout;
    tabLayout->addLayout(grid);
    tabLayout->addStretch();

    pTLPattern = new QLabel(FindDialog::tr("Name:"), nameTab);
    pTLPattern->setObjectName(QStringLiteral("pTLPattern"));
    pLEPattern = new QLineEdit(nameTab);
    pLEPattern->setObjectName(QStringLiteral("pLEPattern"));
    pTLPattern->setBuddy(pLEPattern);
    caseSensCheckBox = new QCheckBox(FindDialog::tr("Case sensitivity"), nameTab);
    caseSensCheckBox->setObjectName(QStringLiteral("caseSensCheckBox"));
    grid->addWidget(pTLPattern, 0, 0);
    grid->addWidget(pLEPattern, 0, 1);
    grid->addWidget(caseSensCheckBox, 0, 2);

    pTLSearchDir = new QLabel(FindDialog::tr("Path:"), nameTab);
    pTLSearchDir->setObjectName(QStringLiteral("pTLSearchDir"));
    pLESearchDir = new QLineEdit(nameTab);
    pLESearchDir->setObjectName(QStringLiteral("pLESearchDir"));
    pTLSearchDir->setBuddy(pLESearchDir);
    pPBBrowse = new QToolButton(nameTab);
    pPBBrowse->setObjectName(QStringLiteral("pPBBrowse"));
    pPBBrowse->setText(QStringLiteral("..."));
    grid->addWidget(pTLSearchDir, 1, 0);
    grid->addWidget(pLESearchDir, 1, 1);
    grid->addWidget(pPBBrowse, 1, 2);

    auto* options = new QHBoxLayout;
    label = new QLabel(FindDialog::tr("Including"), nameTab);
    label->setObjectName(QStringLiteral("label"));
    includingSubdirsCB = new QCheckBox(FindDialog::tr("subdirs"), nameTab);
    includingSubdirsCB->setObjectName(QStringLiteral("includingSubdirsCB"));
    // Set before the constructor connects toggled(), so archives starts enabled, in step with this
    // tick.
    includingSubdirsCB->setChecked(true);
    includingArchivesCB = new QCheckBox(FindDialog::tr("archives"), nameTab);
    includingArchivesCB->setObjectName(QStringLiteral("includingArchivesCB"));
    includingHiddenCB = new QCheckBox(FindDialog::tr("hidden files"), nameTab);
    includingHiddenCB->setObjectName(QStringLiteral("includingHiddenCB"));
    options->addWidget(label);
    options->addWidget(includingSubdirsCB);
    options->addWidget(includingArchivesCB);
    options->addWidget(includingHiddenCB);
    options->addStretch();
    grid->addLayout(options, 2, 0, 1, 3);
    top->addWidget(tabWidget);

    resultHolder = new QWidget(q);
    // This object name belongs to the holder, not to the FolderWidget that the member resultWidget
    // points to.
    resultHolder->setObjectName(QStringLiteral("resultWidget"));
    resultHolder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* holderLayout = new QVBoxLayout(resultHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives extra window height to the results rather than to the tabs.
    top->addWidget(resultHolder, 1);

    pTLStatus = new ElidedLabel(q);
    pTLStatus->setObjectName(QStringLiteral("pTLStatus"));
    top->addWidget(pTLStatus);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch();
    pPBFind = new QPushButton(FindDialog::tr("Find"), q);
    pPBFind->setObjectName(QStringLiteral("pPBFind"));
    pPBPause = new QPushButton(FindDialog::tr("Pause"), q);
    pPBPause->setObjectName(QStringLiteral("pPBPause"));
    pPBStop = new QPushButton(FindDialog::tr("Stop"), q);
    pPBStop->setObjectName(QStringLiteral("pPBStop"));
    pPBClose = new QPushButton(FindDialog::tr("Close"), q);
    pPBClose->setObjectName(QStringLiteral("pPBClose"));
    for (QPushButton* button : {pPBFind, pPBPause, pPBStop, pPBClose}) {
        // Push buttons in a dialog are auto-default, so a focused one would take Enter away from
        // Find.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    // Enter in the name or path field searches; while a search runs Find
    // is disabled and Enter does nothing.
    pPBFind->setDefault(true);
    top->addLayout(buttons);

    // The pairs form a chain, each starting where the last ended; a new control has to be linked
    // in at its place.
    QWidget::setTabOrder(pLEPattern, pLESearchDir);
    QWidget::setTabOrder(pLESearchDir, pPBFind);
    QWidget::setTabOrder(pPBFind, pPBPause);
    QWidget::setTabOrder(pPBPause, pPBStop);
    QWidget::setTabOrder(pPBStop, pPBClose);
}

void FindDialogPrivate::loadSettings()
{
    // The settings object is shared, so each beginGroup() needs its endGroup(), or later users
    // would read and write under the wrong prefix.
    QSettings* settings = Global::ptr()->settings();
    settings->beginGroup(QLatin1String(groupName));
    settings->beginGroup(QStringLiteral("Geometry"));
    // A size is applied only when both halves are stored; otherwise the one from buildForm()
    // stays.
    if (settings->contains(QStringLiteral("Width")) && settings->contains(QStringLiteral("Height")))
        q->resize(settings->value(QStringLiteral("Width"), 400).toInt(),
                  settings->value(QStringLiteral("Height"), 300).toInt());
    settings->endGroup();
    const QByteArray state = settings->value(QStringLiteral("resultWidgetState")).toByteArray();
    settings->endGroup();
    if (!state.isEmpty())
        resultWidget->restoreState(state);
}

void FindDialogPrivate::saveSettings()
{
    QSettings* settings = Global::ptr()->settings();
    settings->beginGroup(QLatin1String(groupName));
    settings->beginGroup(QStringLiteral("Geometry"));
    settings->setValue(QStringLiteral("Width"), q->width());
    settings->setValue(QStringLiteral("Height"), q->height());
    settings->endGroup();
    settings->setValue(QStringLiteral("resultWidgetState"), resultWidget->saveState());
    settings->endGroup();
    // Writes the values out now rather than at some later point.
    settings->sync();
}

// Called after each change of the worker's state. Disabling the tabs during a search keeps the
// name, path and criteria as they were when it started.
void FindDialogPrivate::updateControls()
{
    // A paused walk still counts as running.
    const bool running = worker->isRunning();
    pPBFind->setEnabled(!running);
    tabWidget->setEnabled(!running);
    pPBPause->setEnabled(running);
    pPBStop->setEnabled(running);
}

// "report" becomes "*report*", while "*.txt" is returned unchanged. An empty text stays empty.
QString FindDialogPrivate::searchPattern(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // An escaped character is literal and doesn't count as a wildcard, so a\*b still becomes
        // *a\*b*.
        if (c == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[')
            || c == QLatin1Char(']'))
            return text;
    }
    if (text.isEmpty())
        return text;
    return QLatin1Char('*') + text + QLatin1Char('*');
}

// Dropping the waiting results and stopping the timer keeps old matches from being inserted into
// the emptied view. Watchers are told after the place is cleared, so that they see it empty.
void FindDialogPrivate::clearResults()
{
    unshown = EntryList();
    unshownFrom = 0;
    showTimer->stop();
    VFS::ptr()->placeBase()->clearPlace(resultPlace);
    VFS::ptr()->notifyWatchers(resultPlace);
}

// Only prepares the search: the walk starts from the dirListed handler, once the view has listed
// the emptied place. Matches merged earlier could be lost to that listing.
void FindDialog::pbFindClicked()
{
    // Built just to test the syntax, with the same wildcard expansion that startSearch() hands to
    // the worker.
    const QRegExp check(FindDialogPrivate::searchPattern(d->pLEPattern->text()), Qt::CaseSensitive,
                        QRegExp::WildcardUnix);
    if (!check.isValid()) {
        d->pTLStatus->setText(tr("Invalid name pattern"));
        return;
    }
    // What an ended search sent last belongs to the results being cleared.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    d->clearResults();
    d->resultWidget->refresh();

    // A second Find replaces a wait still in progress; deleting the old guard also ends its
    // connection and its timer.
    delete d->listingGuard;
    auto* guard = new QObject(this);
    d->listingGuard = guard;
    // When the time runs out the guard goes, the QPointer turns null and the connection ends with
    // it.
    QTimer::singleShot(d->listingWaitMs, Qt::CoarseTimer, guard, &QObject::deleteLater);
    connect(d->resultWidget->model(), &Model::dirListed, guard, [this, guard](const Entry& entry) {
        if (entry != d->resultPlace || d->listingGuard != guard)
            return;
        // Cleared at once because deleteLater() acts only later; a second listing in between then
        // fails the check above and can't start the search twice.
        d->listingGuard = nullptr;
        guard->deleteLater();
        d->startSearch();
    });
}

// Ends any earlier walk before giving the worker new options, so they never change under a running
// one.
void FindDialogPrivate::startSearch()
{
    if (paused)
        resumeSearch();
    worker->stopSearch();

    // The pages' validators are made only for a search that starts.
    const Entry start = VFS::ptr()->entry(pLESearchDir->text());
    // A path that doesn't exist launches nothing and leaves the form ready for another try.
    if (!VFS::ptr()->isEntryExists(start)) {
        updateControls();
        return;
    }
    QList<EntryMatchValidator*> validators;
    for (FindPluginWidget* page : qAsConst(criteriaPages)) {
        // A page may return null, and then adds no condition to the search.
        if (EntryMatchValidator* validator = page->matchValidator())
            validators.append(validator);
    }
    // Lower priority values come first, and pages with equal values keep their tab order:
    // priorities 2, 1, 2 give the second page, then the first, then the third.
    std::stable_sort(validators.begin(), validators.end(),
                     [](const EntryMatchValidator* a, const EntryMatchValidator* b) {
                         return a->priority() < b->priority();
                     });
    worker->setSearchOptions(searchPattern(pLEPattern->text()), caseSensCheckBox->isChecked(), start,
                             includingSubdirsCB->isChecked(), includingArchivesCB->isChecked(),
                             includingHiddenCB->isChecked(), -1);
    worker->setValidators(validators);
    worker->launch();
    updateControls();
}

void FindDialog::notifyMatchedEntries(EntryList entries)
{
    // Kept in the place, so that a new listing shows them too; merged into
    // the view, so that rows and selection stay.
    const EntryList added = VFS::ptr()->placeBase()->addEntriesToPlace(entries, d->resultPlace);
    if (added.isEmpty())
        return;
    // Only what the place reports as added is queued. The view is filled later by the timer, so a
    // burst of signals doesn't block the window.
    d->unshown += added;
    if (!d->showTimer->isActive())
        d->showTimer->start();
}

void FindDialogPrivate::showSomeResults()
{
    // One slice a turn. Each costs about as much as the rows shown already
    // plus its own, so few large slices are cheapest: the next one is as
    // large as the budget allows at the rate this one took.
    QElapsedTimer clock;
    clock.start();
    Model* model = resultWidget->model();
    const int count = std::min(showSlice, unshown.size() - unshownFrom);
    model->insertEntries(resultPlace, unshown.mid(unshownFrom, count));
    unshownFrom += count;
    // At least 1, as it is a divisor below.
    const qint64 spent = std::max<qint64>(clock.nsecsElapsed(), 1);
    // A short last slice says little about the rate, so it counts only when it ran over budget. A
    // full slice of 256 taking 5 ms would allow 768 but is held to double, 512; at 30 ms the next
    // is 128, and at 100 ms the result of 38 is raised to 64.
    if (count == showSlice || spent > showBudgetNs) {
        const qint64 fits = qint64(count) * showBudgetNs / spent;
        showSlice = int(std::clamp<qint64>(fits, minShowSlice, qint64(showSlice) * 2));
    }
    // The list is released only once drained; until then unshownFrom moves forward, which avoids
    // shifting the remaining entries every turn.
    if (unshownFrom >= unshown.size()) {
        unshown = EntryList();
        unshownFrom = 0;
        showTimer->stop();
    }
}

void FindDialog::notifyEnumeratedEntry(Entry entry)
{
    // One that comes after the end would hide the final count.
    if (entry.isNull() || !d->worker->isRunning())
        return;
    // The path is filled in last, since a later arg() would replace any %1 within it.
    d->pTLStatus->setText(QStringLiteral("%1: %2, %3")
                              .arg(tr("Found"))
                              .arg(d->worker->foundCount())
                              .arg(entry.path()));
}

void FindDialogPrivate::showFinalStatus()
{
    pTLStatus->setText(
        QStringLiteral("%1: %2").arg(FindDialog::tr("Found")).arg(worker->foundCount()));
}

// With none or several selected the status text stays. During a search the next enumerated entry
// overwrites the path.
void FindDialog::entriesSelected()
{
    const EntryList selected = d->resultWidget->selectedEntries();
    if (selected.size() == 1)
        d->pTLStatus->setText(selected.first().path());
}

// The thread stays alive while suspended, so Find remains disabled and Stop enabled.
void FindDialogPrivate::pauseSearch()
{
    pPBPause->setText(FindDialog::tr("Continue"));
    worker->suspend();
    // What the walk found before the pause shows while it lasts.
    worker->flushMatchedEntries();
    paused = true;
}

// Resets both flags and the button text, whichever kind of pause it was.
void FindDialogPrivate::resumeSearch()
{
    pPBPause->setText(FindDialog::tr("Pause"));
    worker->release();
    paused = false;
    pausedByQuota = false;
}

void FindDialog::pbPauseClicked()
{
    if (!d->paused) {
        d->pauseSearch();
    } else {
        // After a quota pause the button means the next batch, so the shown results are cleared
        // before the worker goes on. After a pause by the user they stay.
        if (d->pausedByQuota) {
            d->clearResults();
            d->resultWidget->setEntry(d->resultPlace);
        }
        d->resumeSearch();
    }
    d->updateControls();
}

// The worker's request to stop at its quota. With a quota of 500 the untranslated button reads
// "Next (500 pcs)".
void FindDialog::quotaSuspend()
{
    d->worker->suspend();
    d->pPBPause->setText(
        QStringLiteral("%1 (%2 %3)").arg(tr("Next")).arg(d->worker->quota()).arg(tr("pcs")));
    d->paused = true;
    d->pausedByQuota = true;
    d->updateControls();
}

// May run twice for one search, from Stop and again from the queued finished signal; the second
// run only repeats the final state.
void FindDialogPrivate::finishSearch()
{
    if (paused)
        resumeSearch();
    worker->stopSearch();
    // Read after the worker has stopped, so the count no longer changes.
    showFinalStatus();
    updateControls();
}

void FindDialog::pbStopClicked()
{
    d->finishSearch();
}

void FindDialog::slotDone()
{
    // The end of a walk that a later search has already replaced.
    if (d->worker->isRunning())
        return;
    d->finishSearch();
}

void FindDialog::pbCloseClicked()
{
    d->worker->stopSearch();
    reject();
}

// A paused worker is released before it is stopped, and the button and flags are reset with it.
void FindDialog::done(int result)
{
    if (d->paused)
        d->resumeSearch();
    d->worker->stopSearch();
    Dialog::done(result);
}

void FindDialog::pbBrowseClicked()
{
    const Entry chosen = DirDialog::getExistingDirectory(this, tr("Choose search dir"),
                                                         VFS::ptr()->entry(d->pLESearchDir->text()));
    // A null choice leaves the typed path alone.
    if (!chosen.isNull())
        d->pLESearchDir->setText(chosen.path());
}

void FindDialog::openEntries(EntryList entries)
{
    Open::ptr()->open(entries, QVariantMap());
}

void FindDialog::openHelpDialog()
{
    wrenHelpShow(QStringLiteral("wren-find"));
}

} // namespace Marlin
