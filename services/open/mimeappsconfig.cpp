/*
 * Settings page with two tabs: one edits the ordered applications of each MIME type, the other
 * chooses what opens web and mail URLs. The constructor builds the widgets, connects the signals
 * that enable them, loads the stored values through MimeAppsCore and only then connects the
 * signals that mark the page as changed. Edits stay in the widgets and, for application lists, in
 * m_editedLists by MIME type until save() writes them. The list on screen enters that map through
 * keepEditedList(), which has to run before another type is shown and before saving.
 */
#include "mimeappsconfig.h"

#include "dialogs/appschoosewidget.h"
#include "entry.h"
#include "dialogs/filedialog.h"
#include "mimeappscore.h"
#include "runtime/mimerelatedsettings.h"
#include "mimestreewidget.h"
#include "models/modelfilter.h"
#include "vfs.h"
#include "wrenmenudialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace Marlin {

namespace {

const QString httpType = QStringLiteral("x-scheme-handler/http");
const QString httpsType = QStringLiteral("x-scheme-handler/https");
const QString mailtoType = QStringLiteral("x-scheme-handler/mailto");
const QString networkTabArgument = QStringLiteral("NetworkAppsTab");

// Serves as a ready-made choice in the mail box and as the example in its tooltip.
// loadMailClient() also compares the stored command with it, so all uses have to get the identical
// text.
QString mailTemplate()
{
    return QStringLiteral("thunderbird -compose "
                          "\"to=%address,cc=%cc,bcc=%bcc,subject=%subject,body=%body,attachment='%attach'\"");
}

// A row of the network tab pushed in below its radio button.
QHBoxLayout* indented(QWidget* first)
{
    auto* row = new QHBoxLayout;
    row->addSpacing(20);
    // A null widget is allowed and leaves a row with just the gap, to be filled by the caller.
    if (first)
        row->addWidget(first);
    return row;
}

} // namespace

MimeAppsConfig::MimeAppsConfig(QWidget* parent, const QVariantList& args)
    : KCModule(parent, QVariantList())
{
    setDefaultsIndicatorsVisible(false);
    // True while the list on screen holds changes that are not in m_editedLists yet.
    // slotMimeAppsChanged() sets it and keepEditedList() clears it.
    m_listEdited = false;
    buildForm();

    // These connections have to precede loadWebBrowser(). buildForm() leaves both sides disabled,
    // and it is the toggled signal from the first setChecked(true) that enables the right one;
    // connected later, the chosen side would stay grey.
    connect(pRBWebBrowserApp, &QRadioButton::toggled, pCBWebBrowserApp, &QWidget::setEnabled);
    for (QWidget* widget : {static_cast<QWidget*>(pLEWebBrowser), static_cast<QWidget*>(pTBWebBrowserFromMenu),
                            static_cast<QWidget*>(pPBWebBrowserBrowse)})
        connect(pRBWebBrowserCommand, &QRadioButton::toggled, widget, &QWidget::setEnabled);
    pTBWebBrowserFromMenu->setIcon(QIcon::fromTheme(QStringLiteral("wrenmenuedit")));
    connect(pTBWebBrowserFromMenu, &QToolButton::clicked, this, &MimeAppsConfig::selectWebBrowserFromMenu);
    connect(pPBWebBrowserBrowse, &QToolButton::clicked, this, &MimeAppsConfig::pbWebBrowserBrowseClicked);
    loadWebBrowser();

    // The mail buttons have a group box of their own as parent, so checking one unchecks its
    // neighbour there and leaves the web browser's pair alone.
    connect(pRBMailClientApp, &QRadioButton::toggled, pCBMailClientApp, &QWidget::setEnabled);
    connect(pRBMailClientCommand, &QRadioButton::toggled, pCBMailClient, &QWidget::setEnabled);
    loadMailClient();

    connect(pLVMimes, &MimesTreeWidget::itemSelectionChanged, this, &MimeAppsConfig::lvMimeSelectionChanged);
    connect(pLEMimeSearch, &QLineEdit::textChanged, pLVMimes, &MimesTreeWidget::setFilterString);
    connect(availableAppsPage, &AppsChooseWidget::changed, this, &MimeAppsConfig::slotMimeAppsChanged);
    connect(pLEWebBrowser, &QLineEdit::returnPressed, this, &MimeAppsConfig::networkFieldReturnPressed);
    connect(pCBMailClient->lineEdit(), &QLineEdit::returnPressed, this, &MimeAppsConfig::networkFieldReturnPressed);

    // Only now: loading the values above is no change of the user's.
    const auto changed = [this] { markAsChanged(); };
    connect(pLEWebBrowser, &QLineEdit::textChanged, this, changed);
    connect(pCBWebBrowserApp, qOverload<int>(&QComboBox::currentIndexChanged), this, changed);
    connect(pRBWebBrowserApp, &QRadioButton::toggled, this, changed);
    connect(pRBWebBrowserCommand, &QRadioButton::toggled, this, changed);
    // Picking a preset also changes the text of the editable box, so this one signal covers both
    // typing and choosing from the list.
    connect(pCBMailClient->lineEdit(), &QLineEdit::textChanged, this, changed);
    connect(pCBMailClientApp, qOverload<int>(&QComboBox::currentIndexChanged), this, changed);
    connect(pRBMailClientApp, &QRadioButton::toggled, this, changed);
    connect(pRBMailClientCommand, &QRadioButton::toggled, this, changed);

    // Only the first argument counts, and it only picks the tab to open. "NetworkAppsTab" opens
    // index 1; no argument or any other text opens index 0 with the cursor in the filter field.
    if (!args.isEmpty() && args.constFirst().toString() == networkTabArgument) {
        pTab->setCurrentIndex(1);
    } else {
        pTab->setCurrentIndex(0);
        pLEMimeSearch->setFocus(Qt::OtherFocusReason);
    }
}

MimeAppsConfig::~MimeAppsConfig() = default;

// Creates and lays out the widgets without connecting or loading anything. The constructor calls
// it first because the connections and loaders that follow use the member pointers set here.
void MimeAppsConfig::buildForm()
{
    setObjectName(QStringLiteral("MimeAppsConfig"));
    resize(717, 606);
    setWindowTitle(tr("Mime types applications"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pTab = new QTabWidget(this);
    pTab->setObjectName(QStringLiteral("pTab"));
    layout->addWidget(pTab);

    // The MIME-type tab: the tree on the left, the type's applications on
    // the right.
    auto* mimeTab = new QWidget;
    mimeTab->setObjectName(QStringLiteral("pMimeAppsTab"));
    auto* mimeTabLayout = new QVBoxLayout(mimeTab);
    auto* splitter = new QSplitter(Qt::Horizontal, mimeTab);
    splitter->setObjectName(QStringLiteral("splitter"));
    mimeTabLayout->addWidget(splitter);

    auto* typesBox = new QGroupBox(tr("Mime-types"), splitter);
    typesBox->setObjectName(QStringLiteral("pGBMimeTypes"));
    auto* typesLayout = new QVBoxLayout(typesBox);
    pLEMimeSearch = new QLineEdit(typesBox);
    pLEMimeSearch->setObjectName(QStringLiteral("pLEMimeSearch"));
    pLEMimeSearch->setPlaceholderText(tr("Filter"));
    pLEMimeSearch->setClearButtonEnabled(true);
    typesLayout->addWidget(pLEMimeSearch);
    pLVMimes = new MimesTreeWidget(typesBox);
    pLVMimes->setObjectName(QStringLiteral("pLVMimes"));
    pLVMimes->setRootIsDecorated(true);
    typesLayout->addWidget(pLVMimes);
    splitter->addWidget(typesBox);

    stackedWidget = new QStackedWidget(splitter);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    // Created without a parent: addWidget() below hands the page to the stack, which then owns it.
    // The same goes for availableAppsPage, and addTab() does it for the two tab pages.
    emptyPage = new QWidget;
    emptyPage->setObjectName(QStringLiteral("emptyPage"));
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    auto* label = new QLabel(tr("No mime type selected"), emptyPage);
    label->setObjectName(QStringLiteral("label"));
    label->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(label);
    stackedWidget->addWidget(emptyPage);
    availableAppsPage = new AppsChooseWidget;
    availableAppsPage->setObjectName(QStringLiteral("availableAppsPage"));
    stackedWidget->addWidget(availableAppsPage);
    stackedWidget->setCurrentWidget(emptyPage);
    splitter->addWidget(stackedWidget);
    pTab->addTab(mimeTab, tr("Mimetype applications"));

    // The network tab: web browser above mail.
    auto* networkTab = new QWidget;
    networkTab->setObjectName(QStringLiteral("pNetworkAppsTab"));
    auto* networkLayout = new QVBoxLayout(networkTab);

    auto* webBox = new QGroupBox(networkTab);
    webBox->setObjectName(QStringLiteral("groupBox"));
    webBox->setFlat(true);
    auto* webLayout = new QVBoxLayout(webBox);
    auto* webLabel = new QLabel(tr("Open <b>http</b> and <b>https</b> URLs"), webBox);
    webLabel->setObjectName(QStringLiteral("label_4"));
    webLayout->addWidget(webLabel);
    pRBWebBrowserApp = new QRadioButton(tr("in the following application:"), webBox);
    pRBWebBrowserApp->setObjectName(QStringLiteral("pRBWebBrowserApp"));
    webLayout->addWidget(pRBWebBrowserApp);
    pCBWebBrowserApp = new QComboBox(webBox);
    pCBWebBrowserApp->setObjectName(QStringLiteral("pCBWebBrowserApp"));
    webLayout->addLayout(indented(pCBWebBrowserApp));
    pRBWebBrowserCommand = new QRadioButton(tr("with the following command:"), webBox);
    pRBWebBrowserCommand->setObjectName(QStringLiteral("pRBWebBrowserCommand"));
    webLayout->addWidget(pRBWebBrowserCommand);
    pLEWebBrowser = new QLineEdit(webBox);
    pLEWebBrowser->setObjectName(QStringLiteral("pLEWebBrowser"));
    pTBWebBrowserFromMenu = new QToolButton(webBox);
    pTBWebBrowserFromMenu->setObjectName(QStringLiteral("pTBWebBrowserFromMenu"));
    pPBWebBrowserBrowse = new QToolButton(webBox);
    pPBWebBrowserBrowse->setObjectName(QStringLiteral("pPBWebBrowserBrowse"));
    pPBWebBrowserBrowse->setText(QStringLiteral("..."));
    QHBoxLayout* commandRow = indented(pLEWebBrowser);
    commandRow->addWidget(pTBWebBrowserFromMenu);
    commandRow->addWidget(pPBWebBrowserBrowse);
    webLayout->addLayout(commandRow);
    networkLayout->addWidget(webBox);

    auto* mailBox = new QGroupBox(networkTab);
    mailBox->setObjectName(QStringLiteral("groupBox_2"));
    mailBox->setFlat(true);
    auto* mailLayout = new QVBoxLayout(mailBox);
    auto* mailLabel = new QLabel(tr("Open <b>mailto</b> URLs"), mailBox);
    mailLabel->setObjectName(QStringLiteral("label_5"));
    mailLayout->addWidget(mailLabel);
    pRBMailClientApp = new QRadioButton(tr("in the following application:"), mailBox);
    pRBMailClientApp->setObjectName(QStringLiteral("pRBMailClientApp"));
    mailLayout->addWidget(pRBMailClientApp);
    pCBMailClientApp = new QComboBox(mailBox);
    pCBMailClientApp->setObjectName(QStringLiteral("pCBMailClientApp"));
    mailLayout->addLayout(indented(pCBMailClientApp));
    pRBMailClientCommand = new QRadioButton(tr("with the following command:"), mailBox);
    pRBMailClientCommand->setObjectName(QStringLiteral("pRBMailClientCommand"));
    mailLayout->addWidget(pRBMailClientCommand);
    pCBMailClient = new QComboBox(mailBox);
    pCBMailClient->setObjectName(QStringLiteral("pCBMailClient"));
    // Has to come before any use of lineEdit(), which is null for a box that is not editable. The
    // constructor, loadMailClient() and save() rely on it.
    pCBMailClient->setEditable(true);
    // Return confirms the command; it does not add it to the presets.
    pCBMailClient->setInsertPolicy(QComboBox::NoInsert);
    // Keeps the long mail template from dictating the width of the box, and with it that of the
    // whole page.
    pCBMailClient->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mailLayout->addLayout(indented(pCBMailClient));
    networkLayout->addWidget(mailBox);
    networkLayout->addStretch();
    // Added second, which gives it index 1. The constructor selects tabs by number, so a change of
    // order here has to be made there too.
    pTab->addTab(networkTab, tr("Network applications"));

    // Each side is enabled by its radio button once one is checked.
    for (QWidget* widget : {static_cast<QWidget*>(pCBWebBrowserApp), static_cast<QWidget*>(pLEWebBrowser),
                            static_cast<QWidget*>(pTBWebBrowserFromMenu), static_cast<QWidget*>(pPBWebBrowserBrowse),
                            static_cast<QWidget*>(pCBMailClientApp), static_cast<QWidget*>(pCBMailClient)})
        widget->setEnabled(false);
}

// Appends the applications in the order the store gives them, each item carrying its whole AppInfo
// as user data for currentApplication(). The first item added to an empty box becomes the current
// one, so the first application is preselected. Nothing is cleared, so a second call for the same
// box would list them twice.
void MimeAppsConfig::fillApplications(QComboBox* box, const QString& mimeType)
{
    const AppInfoList apps = MimeAppsCore::ptr()->mimeTypeApplications(mimeType);
    for (const AppInfo& app : apps)
        box->addItem(QIcon::fromTheme(app.icon()), app.name(), QVariant::fromValue(app));
}

// Reads back the AppInfo that fillApplications() attached. With nothing selected, as in an empty
// box, the data is invalid and the result is a default-constructed AppInfo.
AppInfo MimeAppsConfig::currentApplication(const QComboBox* box)
{
    return box->currentData(Qt::UserRole).value<AppInfo>();
}

void MimeAppsConfig::loadWebBrowser()
{
    // The http list stands for both schemes: https is not read here, but save() gives it the same
    // application.
    fillApplications(pCBWebBrowserApp, httpType);
    // The stored command alone decides which button is checked: "firefox %U" checks the command
    // side, an empty text the application side. The command is shown in its field either way.
    const QString command = MimeAppsCore::ptr()->defaultWebBrowserExec();
    pLEWebBrowser->setText(command);
    pLEWebBrowser->setToolTip(tr("Example") + QStringLiteral(": <b><font color = blue>firefox %U</font><b>"));
    (command.isEmpty() ? pRBWebBrowserApp : pRBWebBrowserCommand)->setChecked(true);
}

void MimeAppsConfig::loadMailClient()
{
    fillApplications(pCBMailClientApp, mailtoType);
    const QString command = MimeAppsCore::ptr()->defaultMailSenderExec();
    // The stored command is item 0 even when empty, and the template follows unless it is the same
    // text. An empty command thus gives two items, "" and the template; a stored template gives
    // just one. Selecting index 0 afterwards shows what is stored, not the suggestion.
    pCBMailClient->addItem(command);
    if (command != mailTemplate())
        pCBMailClient->addItem(mailTemplate());
    pCBMailClient->setCurrentIndex(0);
    if (command.isEmpty())
        pCBMailClient->clearEditText();
    pCBMailClient->setToolTip(tr("Example") + QStringLiteral(": <b><font color = blue>") + mailTemplate()
                              + QStringLiteral("</font><b>"));
    (command.isEmpty() ? pRBMailClientApp : pRBMailClientCommand)->setChecked(true);
}

// Does nothing, since the constructor has already filled the fields. A later call neither rereads
// the store nor discards what the user has entered.
void MimeAppsConfig::load() {}

// Files the list on screen under m_mimeType, so it has to run while that still names the type the
// list belongs to. Without an edit it returns at once, which keeps types that were merely looked
// at out of the map and so out of save(). A later edit of the same type replaces the earlier
// entry.
void MimeAppsConfig::keepEditedList()
{
    if (!m_listEdited)
        return;
    m_editedLists.insert(m_mimeType, availableAppsPage->appInfoList());
    m_listEdited = false;
}

void MimeAppsConfig::save()
{
    MimeAppsCore* store = MimeAppsCore::ptr();
    if (pRBWebBrowserApp->isChecked()) {
        // A null text, unlike "", removes the stored command. The next loadWebBrowser() then finds
        // none and checks the application button again.
        store->setDefaultWebBrowserExec(QString());
        store->setDefaultMimeTypeApplication(QStringList{httpType, httpsType}, currentApplication(pCBWebBrowserApp));
    } else {
        // Blanks at the ends are dropped and runs of them become one: "  firefox   %U " is stored
        // as "firefox %U". The applications associated with http and https are not touched on this
        // path.
        store->setDefaultWebBrowserExec(pLEWebBrowser->text().simplified());
    }

    if (pRBMailClientApp->isChecked()) {
        store->setDefaultMailSenderExec(QString());
        store->setDefaultMimeTypeApplication(QStringList{mailtoType}, currentApplication(pCBMailClientApp));
    } else {
        // Written to the same setting that loadMailClient() reads, the mail sender's and not the
        // mail client's. The two have to stay paired, or the page would not show what it saved.
        store->setDefaultMailSenderExec(pCBMailClient->lineEdit()->text().simplified());
    }

    // The type still selected has not been through a selection change, so its edits are only on
    // screen; without this call they would be missing from the loop. Lists are written after the
    // network tab's choices, so for a type edited on both tabs the list comes last.
    keepEditedList();
    // An emptied list is not written: the type keeps what it had.
    for (auto it = m_editedLists.cbegin(); it != m_editedLists.cend(); ++it) {
        if (!it.value().isEmpty())
            store->setAppsForMime(it.key(), it.value());
    }
}

void MimeAppsConfig::lvMimeSelectionChanged()
{
    // First of all, while m_mimeType still holds the previous type. After the next line the old
    // list would be filed under the new type.
    keepEditedList();
    m_mimeType = pLVMimes->selectedMimeType();
    if (m_mimeType.isEmpty()) {
        stackedWidget->setCurrentWidget(emptyPage);
        return;
    }
    stackedWidget->setCurrentWidget(availableAppsPage);
    // Unsaved edits win over the store. Reorder the list of text/plain, look at image/png and come
    // back: the reordered list is shown, not the stored one. An emptied list counts as an edit too
    // and comes back empty.
    const auto edited = m_editedLists.constFind(m_mimeType);
    availableAppsPage->setMime(m_mimeType, edited != m_editedLists.cend()
                                               ? edited.value()
                                               : MimeAppsCore::ptr()->mimeTypeApplications(m_mimeType));
}

void MimeAppsConfig::pbWebBrowserBrowseClicked()
{
    VFS* vfs = VFS::ptr();
    const Entry start = vfs->entry(MimeRelatedSettings().preferredApplicationPath());
    const Entry chosen = FileDialog::getOpenEntry(this, tr("Choose browser application"), start, QStringList(),
                                                  ModelFilter::ExecutableFilesOnly);
    // Cancelled: the parent of a null entry does not exist.
    const Entry parent = chosen.isNull() ? Entry() : vfs->parent(chosen);
    // Remembered before the program is checked, so the next dialog starts in this folder even if
    // the chosen file is turned down below. After a cancel, or if the parent does not exist, it
    // starts in /usr/bin.
    MimeRelatedSettings().setPreferredApplicationPath(parent.exists() ? parent.path() : QStringLiteral("/usr/bin"));

    const QFileInfo program(chosen.localPath());
    // A cancelled dialog or an entry without a local path gives an empty text and leaves the field
    // as it was. isFile() is needed besides isExecutable(), since folders usually carry the
    // execute permission as well.
    if (!chosen.localPath().isEmpty() && program.isFile() && program.isExecutable())
        // Quoted as needed, so that a path with blanks or "%" stays one program.
        pLEWebBrowser->setText(AppInfo::execForProgram(chosen.localPath()));
}

void MimeAppsConfig::slotMimeAppsChanged()
{
    // Only notes that the list differs; its contents are fetched by keepEditedList() when the type
    // changes or the page is saved, so several edits in a row cost one copy.
    m_listEdited = true;
    markAsChanged();
}

void MimeAppsConfig::selectWebBrowserFromMenu()
{
    WrenMenuDialog dialog(this);
    // Only an accepted dialog replaces the command. Setting the text emits textChanged, which
    // marks the page as changed, so no call for that is needed here.
    if (dialog.exec() == QDialog::Accepted)
        pLEWebBrowser->setText(dialog.selectedItemExec(QString(), QString(), nullptr, nullptr));
}

} // namespace Marlin
