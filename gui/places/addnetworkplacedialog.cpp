/*
 * Asks for a name and an address, mounts the address and registers the result as a network place.
 * Each edit runs checkInputFields(), which decides whether OK is enabled. Accepting the dialog
 * calls create(), whose job reports to makeNewNetworkPlaceFinished(); that hands the place to the
 * manager and waits for the VFS to announce it in networkPlaceAdded(). The hidden dialog thus
 * stays alive through steps that may end after exec() has returned, so a new way out of them must
 * end in deleteLater() or show the dialog again. m_placeId ties the announcement to this dialog's
 * own request.
 */
#include "places/addnetworkplacedialog.h"

#include "places/guiauthenticator.h"
#include "mounting/mounturljob.h"
#include "places/navigation.h"
#include "clients/networkplacesmanagerproxy.h"
#include "networkplacev2.h"
#include "smburl.h"
#include "views/tiplabel.h"
#include "vfs.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace Marlin {

// Built the way a generated form would be, in the form's own translation
// context.
class AddNetworkPlaceDialogForm
{
public:
    // The dialog owns the widgets as its children and the layouts through its top layout, so
    // deleting this object frees only the pointers.
    QVBoxLayout* verticalLayout = nullptr;
    QFormLayout* formLayout = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLabel* label = nullptr;
    QLineEdit* addressEdit = nullptr;
    QLabel* errorLabel = nullptr;
    TipLabel* tipsLabel = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("AddNetworkPlaceDialog"));
        dialog->resize(625, 441);
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        // Created without a parent; addLayout() below hands it to verticalLayout.
        formLayout = new QFormLayout();
        formLayout->setObjectName(QStringLiteral("formLayout"));
        label_2 = new QLabel(dialog);
        label_2->setObjectName(QStringLiteral("label_2"));
        formLayout->setWidget(0, QFormLayout::LabelRole, label_2);
        nameEdit = new QLineEdit(dialog);
        nameEdit->setObjectName(QStringLiteral("nameEdit"));
        formLayout->setWidget(0, QFormLayout::FieldRole, nameEdit);
        label = new QLabel(dialog);
        label->setObjectName(QStringLiteral("label"));
        formLayout->setWidget(1, QFormLayout::LabelRole, label);
        addressEdit = new QLineEdit(dialog);
        addressEdit->setObjectName(QStringLiteral("addressEdit"));
        formLayout->setWidget(1, QFormLayout::FieldRole, addressEdit);

        errorLabel = new QLabel(dialog);
        errorLabel->setObjectName(QStringLiteral("errorLabel"));
        errorLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The messages quote what the user typed.
        errorLabel->setTextFormat(Qt::PlainText);
        QPalette palette = errorLabel->palette();
        const QColor red(255, 0, 0);
        QColor placeholder = red;
        placeholder.setAlphaF(0.5);
        // Active and inactive windows get the same red, so the message keeps its colour when the
        // dialog loses the focus.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, red);
            palette.setColor(group, QPalette::Text, red);
            palette.setColor(group, QPalette::PlaceholderText, placeholder);
        }
        palette.setColor(QPalette::Disabled, QPalette::WindowText, Qt::gray);
        palette.setColor(QPalette::Disabled, QPalette::Text, Qt::gray);
        errorLabel->setPalette(palette);
        formLayout->setWidget(2, QFormLayout::SpanningRole, errorLabel);

        tipsLabel = new TipLabel(dialog);
        tipsLabel->setObjectName(QStringLiteral("tipsLabel"));
        tipsLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse);
        formLayout->setWidget(3, QFormLayout::FieldRole, tipsLabel);
        verticalLayout->addLayout(formLayout);

        verticalLayout->addItem(
            new QSpacerItem(20, 9, QSizePolicy::Minimum, QSizePolicy::Expanding));
        buttonBox = new QDialogButtonBox(dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        verticalLayout->addWidget(buttonBox);
        // Runs last because it writes to labels created above.
        retranslateUi(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        const char* context = "AddNetworkPlaceDialog";
        dialog->setWindowTitle(QCoreApplication::translate(context, "Create network place"));
        label_2->setText(QCoreApplication::translate(context, "Name:"));
        label->setText(QCoreApplication::translate(context, "Address:"));
        tipsLabel->setText(QCoreApplication::translate(
            context, "smb://server/share\nsmb://user@server/share\n"
                     "smb://workgroup;user@server/share/dirpath\nftp://server\n"
                     "ftp://server/dirpath\nftp://user@server/dirpath\n"
                     "ftp://user@server:21/dirpath\nsftp://user@server/\n"
                     "sftp://user@server/~\nsftp://user@server/dirpath\n"
                     "davs://user@server/\nwebdavs://user@server/remote.php/dav/files/user/"));
    }
};

// Fills the fields before connecting their signals, so the prefilled texts are checked once, by
// the explicit checkInputFields() call, and not on each setText().
AddNetworkPlaceDialog::AddNetworkPlaceDialog(QWidget* parent, Navigation* navigation,
                                             const QString& address)
    : QDialog(parent)
    , m_form(new AddNetworkPlaceDialogForm)
    , m_navigation(navigation)
{
    m_form->setupUi(this);
    connect(m_form->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_form->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_form->errorLabel->hide();

    m_form->addressEdit->setText(address);
    m_form->addressEdit->setCursorPosition(0);
    m_form->nameEdit->setText(QFileInfo(address).fileName());
    m_form->nameEdit->selectAll();

    connect(m_form->addressEdit, &QLineEdit::textChanged, this,
            &AddNetworkPlaceDialog::checkInputFields);
    connect(m_form->nameEdit, &QLineEdit::textChanged, this,
            &AddNetworkPlaceDialog::checkInputFields);
    checkInputFields();
    // Emitted each time the dialog is accepted, so a dialog reopened after a failed mount starts a
    // new job from the edited fields.
    connect(this, &QDialog::accepted, this, &AddNetworkPlaceDialog::create);
}

AddNetworkPlaceDialog::~AddNetworkPlaceDialog()
{
    delete m_form;
}

// The dialog lives on the heap because the mount may go on after this call has returned. Accepted
// means that OK was pressed, not that the place exists.
int AddNetworkPlaceDialog::run(QWidget* parent, Navigation* navigation, const QString& address)
{
    auto* dialog = new AddNetworkPlaceDialog(parent, navigation, address);
    const int result = dialog->exec();
    // No one else holds a cancelled dialog.
    if (result != QDialog::Accepted)
        delete dialog;
    return result;
}

QString AddNetworkPlaceDialog::url() const
{
    return m_form->addressEdit->text();
}

QString AddNetworkPlaceDialog::name() const
{
    return m_form->nameEdit->text();
}

void AddNetworkPlaceDialog::setOkEnabled(bool enabled)
{
    m_form->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(enabled);
}

void AddNetworkPlaceDialog::setError(const QString& text)
{
    m_form->errorLabel->setText(text);
    m_form->errorLabel->show();
    setOkEnabled(false);
}

// Enables OK as well, so a caller with a further objection must raise it after this call.
void AddNetworkPlaceDialog::clearError()
{
    m_form->errorLabel->clear();
    m_form->errorLabel->hide();
    setOkEnabled(true);
}

// Starts from the state without an error and stops at the first objection, so errors in the name
// come before those in the address. Curing one problem may uncover the next, and OK stays enabled
// only if no setError() call is reached.
void AddNetworkPlaceDialog::checkInputFields()
{
    clearError();
    setOkEnabled(true);
    const QString placeName = name();
    if (placeName.isEmpty()) {
        setError(tr("Enter a name of the place"));
        return;
    }
    if (placeName.contains(QLatin1Char('/'))) {
        setError(tr("Name can't contain '/' symbols"));
        return;
    }
    static const QStringList reserved = {QStringLiteral("Samba"), QStringLiteral("SMB"),
                                         QStringLiteral("FTP"), QStringLiteral("SFTP"),
                                         QStringLiteral("SSH")};
    // Whole names are compared: "SMB" is refused, "SMB docs" is not.
    if (reserved.contains(placeName)) {
        setError(tr("This name is reserved"));
        return;
    }
    const QString address = url();
    const QUrl parsed(address, QUrl::TolerantMode);
    const QString scheme = parsed.scheme();
    // SMB addresses return from this branch in every case: SmbUrl alone judges them, and they need
    // a share besides the host. The QUrl checks below are for the other schemes.
    if (scheme == QLatin1String("smb")) {
        const SmbUrl smbUrl(address.trimmed());
        if (!smbUrl.isValid())
            setError(tr("Url is not valid"));
        else if (smbUrl.host().isEmpty())
            setError(tr("Url must contain host name"));
        else if (smbUrl.share().isEmpty())
            setError(tr("Url must contain share name"));
        return;
    }
    const bool davs = VFS::isDavsUrlScheme(scheme);
    // A bare "server/share" has an empty scheme, so an address typed without one ends here too.
    if (scheme != QLatin1String("ftp") && scheme != QLatin1String("sftp") && !davs) {
        setError(tr("Url must have a scheme (smb, ftp, sftp, davs or webdavs)"));
        return;
    }
    if (!parsed.isValid()) {
        setError(tr("Url is not valid"));
        return;
    }
    if (parsed.host().isEmpty()) {
        setError(tr("Url must contain host name"));
        return;
    }
    // A notice, not an error: the text goes straight to the label because setError() would disable
    // OK. The clearError() at the start of the next check removes it.
    if (davs) {
        m_form->errorLabel->setText(
            tr("Connection to the WebDAV resource is available in read-only mode"));
        m_form->errorLabel->show();
    }
}

void AddNetworkPlaceDialog::create()
{
    QSharedPointer<Authenticator> authenticator(new GuiAuthenticator(nativeParentWidget()));
    auto* job = new MountURLJob(authenticator, url(), parent());
    // The name travels with the job, so the finished handler registers what was accepted, whatever
    // the field holds by then.
    job->setData(name());
    connect(job, &Job::finished, this, &AddNetworkPlaceDialog::makeNewNetworkPlaceFinished);
    job->start();
}

// Error 3 is the one failure that brings the dialog back, with its fields as typed. Another error
// deletes the dialog after the message, and success goes on to register the place.
void AddNetworkPlaceDialog::makeNewNetworkPlaceFinished(Job* job)
{
    if (job->error() != 0) {
        // The message box gets the parent widget because accept() has already hidden this dialog.
        QMessageBox::warning(parentWidget(), tr("Error"), job->errorString(), QMessageBox::Ok);
        if (job->error() != 3) {
            deleteLater();
            return;
        }
        // The user may correct what was typed and try again.
        QTimer::singleShot(0, this, [this] {
            // exec() runs a nested event loop, so it is started from the timer, after the job's
            // signal has been handled. Another OK leads to create() again. A cancel must delete
            // the dialog here, since run() looks only at the result of its own exec().
            if (exec() != QDialog::Accepted)
                deleteLater();
        });
        return;
    }
    // The cast relies on create() connecting this slot to a MountURLJob; a direct caller must pass
    // the same type.
    auto* mountJob = static_cast<MountURLJob*>(job);
    // Logins go through the authenticator: a password typed into the address
    // must not be stored with the place, nor broadcast to every client.
    QString address = mountJob->url();
    QUrl parsed(address, QUrl::TolerantMode);
    if (!parsed.password().isEmpty()) {
        parsed.setPassword(QString());
        address = parsed.toString();
    }
    NetworkPlacesManagerProxy* manager = VFS::ptr()->networkPlacesManager();
    // Set before the request, because networkPlaceAdded() recognises its own place by this id.
    m_placeId = manager->freeNetworkPlaceId();
    const NetworkPlaceV2 place(m_placeId, job->data().toString(), address, mountJob->localPath());
    // The slot is connected before the request, so an announcement made during addNetworkPlace()
    // is not missed. An earlier connection is cut first, or the slot would run twice for one
    // signal.
    disconnect(m_addedConnection);
    m_addedConnection = connect(VFS::ptr(), &VFS::networkPlaceAdded, this,
                                &AddNetworkPlaceDialog::networkPlaceAdded);
    if (!manager->addNetworkPlace(place)) {
        // Cut before failed() opens its message box, as signals can still arrive while the box is
        // open.
        disconnect(m_addedConnection);
        failed(tr("Failed to add network place"));
    }
}

void AddNetworkPlaceDialog::networkPlaceAdded(const NetworkPlaceV2& place, const Entry& entry)
{
    // Other clients add places too.
    if (place.id() != m_placeId)
        return;
    disconnect(m_addedConnection);
    // A place announced with a null entry leaves nothing to navigate to, so it counts as a
    // failure.
    if (entry.isNull()) {
        failed(tr("Failed to add network place"));
        return;
    }
    // Navigation and deletion wait for the event loop, outside the delivery of the VFS signal. The
    // lambda takes a copy of entry because the reference need not outlive that signal.
    QTimer::singleShot(0, this, [this, entry] {
        if (m_navigation)
            m_navigation->setCurrent(entry);
        deleteLater();
    });
}

// Ends a failed registration for good: unlike after mount error 3, the dialog is not offered
// again.
void AddNetworkPlaceDialog::failed(const QString& text)
{
    QMessageBox::warning(parentWidget(), tr("Error"), text, QMessageBox::Ok);
    deleteLater();
}

} // namespace Marlin
