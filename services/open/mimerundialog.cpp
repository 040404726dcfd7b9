/*
 * Lets the user pick the program for a MIME type from a tree whose rows each carry their AppInfo.
 * setMime() chooses between the type's own applications and all registered ones, and initialize()
 * fills the tree from MimeAppsCore. Programs picked by file or from the menu are remembered apart
 * and added again at each refill. A change of the current row sets the state of the Run button and
 * the default box. Run stores the default if asked and accepts; the caller then reads
 * selectedApplication().
 */
#include "mimerundialog.h"

#include "dialogs/filedialog.h"
#include "runtime/global.h"
#include "mimeappscore.h"
#include "runtime/mimerelatedsettings.h"
#include "vfs.h"
#include "wreniconlabel.h"
#include "wrenmenudialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Marlin {

// The dialog's state and its widgets. The widgets are children of the dialog, which deletes them;
// the pointers here do not own them.
class MimeRunDialogPrivate
{
public:
    QString mimeType;
    // Programs the user added in this dialog. The tree is cleared at each refill, so without this
    // list they would vanish when "All applications" is toggled.
    AppInfoList extraApplications;
    // The sort order of the all-applications view, kept while the type's own view shows unsorted.
    Qt::SortOrder savedSortOrder = Qt::AscendingOrder;

    QListWidget* entriesListWidget = nullptr;
    WrenIconLabel* pTLIcon = nullptr;
    QLabel* pTLMime = nullptr;
    QTreeWidget* pTWApps = nullptr;
    QCheckBox* pCBUseDef = nullptr;
    QCheckBox* pCBAllApps = nullptr;
    QPushButton* pPBAnother = nullptr;
    QPushButton* menuButton = nullptr;
    QPushButton* pPBRun = nullptr;
    QPushButton* pPBCancel = nullptr;
};

namespace {

// Returns the widget it was given, with its own type, so that creating, naming and assigning fit
// in one statement.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A null row gives a default-made AppInfo, which lets callers pass currentItem() unchecked.
AppInfo rowApplication(const QTreeWidgetItem* row)
{
    return row ? row->data(0, Qt::UserRole).value<AppInfo>() : AppInfo();
}

// Opens two nested groups, so the caller must call endGroup() twice on the same object.
void settingsGroup(QSettings* settings)
{
    settings->beginGroup(QStringLiteral("mimeRunDialog"));
    settings->beginGroup(QStringLiteral("geometry"));
}

} // namespace

MimeRunDialog::MimeRunDialog(QWidget* parent) : Dialog(parent), d(new MimeRunDialogPrivate)
{
    setObjectName(QStringLiteral("MimeRunDialog"));
    setWindowTitle(tr("Configure MIME type run program"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-run")));
    // The size for a first use; loadSettings() at the end of the constructor replaces it when a
    // size is stored.
    resize(426, 493);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    d->entriesListWidget = named(new QListWidget(this), "entriesListWidget");
    d->entriesListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    d->entriesListWidget->setTextElideMode(Qt::ElideMiddle);
    d->entriesListWidget->setMaximumHeight(d->entriesListWidget->minimumSizeHint().height());
    // Stays hidden until setEntries() has something to list.
    d->entriesListWidget->hide();
    layout->addWidget(d->entriesListWidget);

    auto* mimeRow = new QHBoxLayout;
    d->pTLIcon = named(new WrenIconLabel(this), "pTLIcon");
    d->pTLMime = named(new QLabel(this), "pTLMime");
    d->pTLMime->setWordWrap(false);
    d->pTLMime->setTextFormat(Qt::PlainText);
    mimeRow->addWidget(d->pTLIcon);
    mimeRow->addWidget(d->pTLMime, 1);
    layout->addLayout(mimeRow);

    d->pTWApps = named(new QTreeWidget(this), "pTWApps");
    d->pTWApps->setColumnCount(1);
    d->pTWApps->setHeaderLabels({tr("Application")});
    d->pTWApps->header()->setStretchLastSection(true);
    d->pTWApps->header()->setSectionsMovable(false);
    d->pTWApps->setRootIsDecorated(false);
    d->pTWApps->setAllColumnsShowFocus(true);
    d->pTWApps->setSelectionMode(QAbstractItemView::SingleSelection);
    d->pTWApps->sortByColumn(0, d->savedSortOrder);
    layout->addWidget(d->pTWApps);

    auto* checks = new QHBoxLayout;
    d->pCBUseDef = named(new QCheckBox(tr("Use by default"), this), "pCBUseDef");
    d->pCBUseDef->setEnabled(false);
    d->pCBAllApps = named(new QCheckBox(tr("All applications"), this), "pCBAllApps");
    checks->addWidget(d->pCBUseDef);
    checks->addWidget(d->pCBAllApps);
    layout->addLayout(checks);

    auto* buttons = new QHBoxLayout;
    d->pPBAnother = named(new QPushButton(tr("Another..."), this), "pPBAnother");
    d->menuButton = named(new QPushButton(QIcon::fromTheme(QStringLiteral("wrenmenuedit")), tr("From menu..."), this),
                          "menuButton");
    d->pPBRun = named(new QPushButton(tr("Run"), this), "pPBRun");
    d->pPBRun->setDefault(true);
    // Run is off until a row becomes current, which slotCurrentItemChanged() reports.
    d->pPBRun->setEnabled(false);
    d->pPBCancel = named(new QPushButton(tr("Cancel"), this), "pPBCancel");
    buttons->addWidget(d->pPBAnother);
    buttons->addWidget(d->menuButton);
    buttons->addStretch();
    buttons->addWidget(d->pPBRun);
    buttons->addWidget(d->pPBCancel);
    layout->addLayout(buttons);

    connect(d->pPBRun, &QPushButton::clicked, this, &MimeRunDialog::pbRunClicked);
    connect(d->pTWApps, &QTreeWidget::doubleClicked, this, &MimeRunDialog::pbRunClicked);
    connect(d->pPBCancel, &QPushButton::clicked, this, &MimeRunDialog::pbCancelClicked);
    connect(d->pPBAnother, &QPushButton::clicked, this, &MimeRunDialog::pbAnotherClicked);
    connect(d->menuButton, &QPushButton::clicked, this, &MimeRunDialog::menuButtonClicked);
    connect(d->pTWApps, &QTreeWidget::currentItemChanged, this, &MimeRunDialog::slotCurrentItemChanged);
    // The overload must be named, since initialize() also exists without an argument. Ticking the
    // box refills the tree with all applications, and clearing it brings back the type's own.
    connect(d->pCBAllApps, &QCheckBox::toggled, this, qOverload<bool>(&MimeRunDialog::initialize));
    // The size is stored when the dialog finishes and again in the destructor, which also covers a
    // dialog destroyed without finishing.
    connect(this, &QDialog::finished, this, &MimeRunDialog::saveSettings);
    loadSettings();
}

MimeRunDialog::~MimeRunDialog()
{
    saveSettings();
}

void MimeRunDialog::setMime(const QString& mimeType)
{
    // An empty type is stored too, but the label, the icon and the tree are then left as they are.
    d->mimeType = mimeType;
    if (mimeType.isEmpty())
        return;
    d->pTLMime->setText(mimeType);
    const QIcon unknown = QIcon::fromTheme(QStringLiteral("unknown"));
    if (mimeType == QLatin1String("application/octet-stream")) {
        d->pTLIcon->setIcon(unknown);
    } else {
        const QString iconName = QMimeDatabase().mimeTypeForName(mimeType).iconName();
        d->pTLIcon->setIcon(iconName.isEmpty() ? unknown : QIcon::fromTheme(iconName, unknown));
    }
    // A type without a default opens with all applications, and the disabled box keeps the user
    // from going back to the type's own view.
    if (MimeAppsCore::ptr()->defaultMimeTypeApplication(mimeType).isNull()) {
        {
            // Without the blocker, ticking the box would call initialize() through toggled() and
            // the tree would be filled twice. The direct call below is needed in any case, as a
            // box that is already ticked sends no signal.
            const QSignalBlocker blocker(d->pCBAllApps);
            d->pCBAllApps->setEnabled(false);
            d->pCBAllApps->setChecked(true);
        }
        initialize(true);
    } else {
        initialize(false);
    }
}

void MimeRunDialog::setEntries(const EntryList& entries)
{
    QListWidget* list = d->entriesListWidget;
    list->clear();
    list->resize(list->width(), list->minimumHeight());
    list->show();
    for (const Entry& entry : entries) {
        auto* item = new QListWidgetItem(entry.path(), list);
        item->setToolTip(entry.path());
        // Without flags the rows can be neither selected nor edited; they only inform.
        item->setFlags(Qt::NoItemFlags);
    }
    // At most three rows show without scrolling.
    int height = 2 * list->frameWidth();
    // With a frame of 1 and rows 20 high, five entries give 2 + 3 * 20 = 62 and two entries give 2
    // + 2 * 20 = 42.
    for (int i = 0; i < qMin(3, list->count()); ++i) {
        const int row = list->visualItemRect(list->item(i)).height();
        // A row that has no laid-out height yet is measured by its size hint instead.
        height += row > 0 ? row : list->sizeHintForRow(i);
    }
    list->setMaximumHeight(height);
}

AppInfo MimeRunDialog::selectedApplication() const
{
    return rowApplication(d->pTWApps->currentItem());
}

// Adds a row without looking for an equal one; a caller that wants no duplicate asks
// findApplicationItem() first. The tree owns the returned row, and the next initialize() deletes
// it.
QTreeWidgetItem* MimeRunDialog::addApplicationItem(const AppInfo& app)
{
    auto* row = new QTreeWidgetItem;
    row->setIcon(0, QIcon::fromTheme(app.icon(), QIcon::fromTheme(QStringLiteral("system-run"))));
    row->setText(0, app.name());
    // Names and commands come from files: escaped in the rich tool tip.
    const QString name = app.name().toHtmlEscaped();
    const QString command = app.exec().toHtmlEscaped();
    // These arg() overloads fill all places in one pass, so a "%2" inside a name or command is not
    // taken for a place to fill.
    row->setToolTip(0, app.comment().isEmpty()
                           ? QStringLiteral("<b>%1</b><br><br><i>%2</i>").arg(name, command)
                           : QStringLiteral("<b>%1</b><br>%2<br><br><i>%3</i>")
                                 .arg(name, app.comment().toHtmlEscaped(), command));
    // This is the copy that rowApplication() reads back, so selection, search and Run all depend
    // on it.
    row->setData(0, Qt::UserRole, QVariant::fromValue(app));
    d->pTWApps->addTopLevelItem(row);
    return row;
}

// Compares with AppInfo's own equality and sees only the rows now in the tree, not applications
// that the present view leaves out.
QTreeWidgetItem* MimeRunDialog::findApplicationItem(const AppInfo& app) const
{
    for (int i = 0; i < d->pTWApps->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = d->pTWApps->topLevelItem(i);
        if (rowApplication(row) == app)
            return row;
    }
    return nullptr;
}

// Serves both the Run button and a double click on a row. Without a current row nothing is stored,
// yet the dialog is still accepted and selectedApplication() is null.
void MimeRunDialog::pbRunClicked()
{
    if (QTreeWidgetItem* row = d->pTWApps->currentItem()) {
        const AppInfo app = rowApplication(row);
        // This test comes before the one that writes, so a program that cannot be stored never
        // reaches setDefaultMimeTypeApplication().
        if (d->pCBUseDef->isChecked() && !MimeAppsCore::isStorable(app)) {
            // It still runs this once.
            QMessageBox box(QMessageBox::Warning, tr("Use by default"),
                            tr("This program cannot be made the default: other programs could not start it "
                               "from a path that holds both \"%\" and \"=\"."),
                            QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            // The store is written only when the choice differs from the present default, so
            // confirming the same program leaves the files untouched.
            box.exec();
        } else if (d->pCBUseDef->isChecked()
                   && MimeAppsCore::ptr()->defaultMimeTypeApplication(d->mimeType) != app) {
            MimeAppsCore::ptr()->setDefaultMimeTypeApplication(d->mimeType, app);
        }
    }
    accept();
}

void MimeRunDialog::pbCancelClicked()
{
    reject();
}

void MimeRunDialog::pbAnotherClicked()
{
    Entry start;
    {
        // The block ends this settings object before the file dialog opens; a second one writes
        // the new folder afterwards.
        const MimeRelatedSettings settings;
        start = VFS::ptr()->entry(settings.preferredApplicationPath());
    }
    const Entry chosen = FileDialog::getOpenEntry(this, tr("Choose application"), start, QStringList(),
                                                  ModelFilter::ExecutableFilesOnly);
    // A cancelled dialog, a folder or a file without execute permission changes nothing, not even
    // the remembered folder.
    if (chosen.isNull() || !chosen.isFile() || !chosen.isExecutable())
        return;
    {
        MimeRelatedSettings settings;
        const Entry folder = VFS::ptr()->parent(chosen);
        // The next file dialog starts in the folder of this program, or in /usr/bin when that
        // folder is null or does not exist.
        settings.setPreferredApplicationPath(!folder.isNull() && folder.exists() ? folder.path()
                                                                                : QStringLiteral("/usr/bin"));
    }
    const QString local = chosen.localPath();
    AppInfo app;
    app.setName(AppInfo::nameByExec(local));
    // Quoted as the Exec syntax wants, so that blanks, quotes or "%" in the
    // path leave it one program.
    app.setExec(AppInfo::execForProgram(local));
    // Remembered as well as shown, so that the row comes back after a refill.
    d->extraApplications << app;
    makeCurrent(addApplicationItem(app));
}

void MimeRunDialog::menuButtonClicked()
{
    WrenMenuDialog menu(QString(), -1, false, false, nullptr);
    if (menu.exec() != QDialog::Accepted || menu.selectedItemPath().isEmpty())
        return;
    const AppInfo app = AppInfo::appInfoForOriginFile(menu.selectedItemPath());
    // Commands that begin with WRENWM_ are refused before a row is made, and the present choice
    // stays.
    if (app.exec().startsWith(QLatin1String("WRENWM_"))) {
        QMessageBox::warning(this, tr("Wrong application"),
                             tr("You have selected wrong application. Please try another one."), QMessageBox::Ok);
        return;
    }
    QTreeWidgetItem* row = findApplicationItem(app);
    // An application already in the tree is only made current; a new one gets a row and is
    // remembered for later refills.
    if (!row) {
        row = addApplicationItem(app);
        d->extraApplications << app;
    }
    makeCurrent(row);
}

void MimeRunDialog::makeCurrent(QTreeWidgetItem* row)
{
    // Making the row current also triggers slotCurrentItemChanged(), which enables Run. The
    // scrolling matters because a sorted tree may place the new row out of sight.
    d->pTWApps->setCurrentItem(row);
    d->pTWApps->scrollToItem(row);
}

void MimeRunDialog::loadSettings()
{
    QSettings* settings = Global::ptr()->settings();
    settingsGroup(settings);
    // A size is restored only when both numbers are stored.
    if (settings->contains(QStringLiteral("width")) && settings->contains(QStringLiteral("height")))
        resize(settings->value(QStringLiteral("width")).toInt(), settings->value(QStringLiteral("height")).toInt());
    settings->endGroup();
    settings->endGroup();
}

void MimeRunDialog::saveSettings()
{
    QSettings* settings = Global::ptr()->settings();
    settingsGroup(settings);
    settings->setValue(QStringLiteral("width"), width());
    settings->setValue(QStringLiteral("height"), height());
    settings->endGroup();
    settings->endGroup();
}

// Refills the tree from the store, either with all registered applications in sorted order or with
// those of the type in the store's order. The rows are made anew, so item pointers from before the
// call are no longer valid.
void MimeRunDialog::initialize(bool all)
{
    QTreeWidget* tree = d->pTWApps;
    tree->clear();
    AppInfoList apps;
    if (all) {
        apps = MimeAppsCore::ptr()->allRegisteredApplications();
        // Brings back the order the user last had in this view, for example descending, after the
        // type's view has switched sorting off.
        tree->sortByColumn(0, d->savedSortOrder);
    } else {
        apps = MimeAppsCore::ptr()->mimeTypeApplications(d->mimeType);
        // The store's order is the priority: the all-applications order
        // waits for the next time that view shows.
        if (tree->header()->sortIndicatorSection() == 0)
            d->savedSortOrder = tree->header()->sortIndicatorOrder();
        // Section -1 takes the sort mark off column 0. If the type's view is then filled twice in
        // a row, the test above fails the second time and the saved order is not overwritten.
        tree->sortByColumn(-1, Qt::AscendingOrder);
    }
    // Set before the rows are added: sorting must be off for the type's view, or the default would
    // lose its first place.
    tree->setSortingEnabled(all);
    for (const AppInfo& app : qAsConst(apps))
        addApplicationItem(app);
    // Added after the store's applications, so in the type's view they stand at the end.
    for (const AppInfo& app : qAsConst(d->extraApplications))
        addApplicationItem(app);
    // In the type's view the first row is the default if there is one, so Run starts with it
    // chosen.
    if (tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
    else
        slotCurrentItemChanged(nullptr);
}

void MimeRunDialog::initialize()
{
    initialize(false);
}

void MimeRunDialog::slotCurrentItemChanged(QTreeWidgetItem* row)
{
    d->pPBRun->setEnabled(row != nullptr);
    // For scripts and executables no default can be set here: the box is disabled and also
    // cleared, since pbRunClicked() looks only at whether it is ticked. The type must therefore be
    // set before the tree is filled.
    const bool executable = d->mimeType == QLatin1String("application/x-shellscript")
                            || d->mimeType == QLatin1String("application/x-executable");
    d->pCBUseDef->setEnabled(row != nullptr && !executable);
    if (executable)
        d->pCBUseDef->setChecked(false);
}

} // namespace Marlin
