/*
 * Runs the form for one application: an icon, a name and a command. Typing a command passes
 * through leExecTextChanged(), which derives the name and cuts the link to a menu entry;
 * setCommandFromDesktopFile() fills the same fields and sets that link again as its last step. On
 * OK, slotAccepted() either reads the linked desktop file anew or checks the typed command, and
 * then writes to the caller's AppInfo. The constructor fills the fields before it connects the
 * signals, so OK stays disabled until something is changed.
 */
#include "dialogs/applicationdialog.h"

#include "runtime/appinfo.h"
#include "dialogs/filedialog.h"
#include "runtime/mimerelatedsettings.h"
#include "vfs.h"
#include "wrenmenuview.h"
#include "wrenuidesktopentry.h"

#include <KIconButton>
#include <KShell>

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Marlin {

namespace {
// The command a menu entry carries when it only separates groups.
const QString menuSeparatorExec = QStringLiteral("WRENWM_SEPARATOR");
} // namespace

class ApplicationDialogPrivate
{
public:
    // Owned by the caller. It must outlive the dialog, because slotAccepted() writes through this
    // pointer.
    AppInfo* appInfo = nullptr;
    // The shown application is exactly the menu entry of desktopFilePath.
    bool fromDesktopFile = false;
    // Absolute path of the menu entry chosen last. It counts only while fromDesktopFile is true;
    // leExecTextChanged() clears the flag and leaves the old path here.
    QString desktopFilePath;

    KIconButton* iconButton = nullptr;
    QLabel* nameText = nullptr;
    QLineEdit* execEdit = nullptr;
    QToolButton* execBrowseButton = nullptr;
    WrenMenuView* menuView = nullptr;
    // Stays empty when adding. In edit mode it receives a stretch that takes up the height the
    // hidden menu leaves free.
    QVBoxLayout* stretchLayout = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    void build(ApplicationDialog* dialog);
    QString errorText(WrenUIDesktopEntry::SuitableError error) const;
};

// Creates the widgets and layouts only; values and connections come from the constructor. The
// dialog is the parent of the widgets, so Qt deletes them along with it and the private object
// must not.
void ApplicationDialogPrivate::build(ApplicationDialog* dialog)
{
    dialog->setWindowTitle(ApplicationDialog::tr("Application choose"));
    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);

    auto* top = new QHBoxLayout;
    iconButton = new KIconButton(dialog);
    iconButton->setObjectName(QStringLiteral("pIconButton"));
    iconButton->setFixedSize(40, 40);
    iconButton->setIconSize(32);
    iconButton->setToolTip(ApplicationDialog::tr("Button to show and select icon"));
    iconButton->setWhatsThis(
        ApplicationDialog::tr("The button to show icon and call icon selection dialog."));
    top->addWidget(iconButton, 0, Qt::AlignTop);

    auto* grid = new QGridLayout;
    auto* nameLabel = new QLabel(ApplicationDialog::tr("Name:"), dialog);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    grid->addWidget(nameLabel, 0, 0);
    nameText = new QLabel(dialog);
    nameText->setObjectName(QStringLiteral("pNameText"));
    nameText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Names come from desktop files and typed commands: never markup.
    nameText->setTextFormat(Qt::PlainText);
    grid->addWidget(nameText, 0, 1, 1, 2);
    auto* execLabel = new QLabel(ApplicationDialog::tr("Exec:"), dialog);
    execLabel->setObjectName(QStringLiteral("execLabel"));
    grid->addWidget(execLabel, 1, 0);
    execEdit = new QLineEdit(dialog);
    execEdit->setObjectName(QStringLiteral("pExecEdit"));
    grid->addWidget(execEdit, 1, 1);
    execBrowseButton = new QToolButton(dialog);
    execBrowseButton->setObjectName(QStringLiteral("pExecBrowseButton"));
    execBrowseButton->setText(QStringLiteral("..."));
    grid->addWidget(execBrowseButton, 1, 2);
    nameLabel->setBuddy(execEdit);
    execLabel->setBuddy(execEdit);
    top->addLayout(grid);
    layout->addLayout(top);

    menuView = new WrenMenuView(dialog);
    menuView->setObjectName(QStringLiteral("menuView"));
    // The stretch factor of 1 gives the menu the extra height when the dialog grows.
    layout->addWidget(menuView, 1);

    stretchLayout = new QVBoxLayout;
    stretchLayout->setObjectName(QStringLiteral("verticalLayoutForStretch"));
    layout->addLayout(stretchLayout);

    auto* line = new QFrame(dialog);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    layout->addWidget(buttonBox);
}

// Turns the reason given by isExecSuitable() into the message slotAccepted() shows. Codes without
// a case of their own, NoError among them, end in the general text.
QString ApplicationDialogPrivate::errorText(WrenUIDesktopEntry::SuitableError error) const
{
    switch (error) {
    case WrenUIDesktopEntry::ExecEmpty:
        return ApplicationDialog::tr("Exec is empty");
    case WrenUIDesktopEntry::ExecMalformed:
        return ApplicationDialog::tr("Exec is malformed");
    case WrenUIDesktopEntry::ExecNotExist:
        return ApplicationDialog::tr("Exec doesn't exist");
    case WrenUIDesktopEntry::ExecNotFound:
        return ApplicationDialog::tr("Can't find exec");
    default:
        return ApplicationDialog::tr("Internal error, bad exec");
    }
}

// Needs a non-null appInfo, which is read at once to fill the form. Nothing is written back to it
// before slotAccepted().
ApplicationDialog::ApplicationDialog(AppInfo* appInfo, bool editMode, QWidget* parent)
    : Dialog(parent),
      d(new ApplicationDialogPrivate)
{
    d->appInfo = appInfo;
    d->build(this);
    resize(403, 488);

    // Before the connections: showing the application is no change.
    d->nameText->setText(appInfo->name());
    d->execEdit->setText(appInfo->exec());
    if (!appInfo->icon().isEmpty())
        d->iconButton->setIcon(appInfo->icon());

    if (editMode) {
        d->menuView->hide();
        d->stretchLayout->addStretch();
    }

    // The layout's preferred size serves as the fallback; a valid remembered size replaces it.
    adjustSize();
    const QSize stored = MimeRelatedSettings().applicationDialogSize();
    if (stored.isValid())
        resize(stored);

    connect(d->execBrowseButton, &QToolButton::clicked, this,
            &ApplicationDialog::pbExecBrowseClicked);
    // Two slots hang on the same signal: the first brings the name and the menu link up to date,
    // the second enables OK. A setText() from code fires them as well, which the other slots have
    // to allow for.
    connect(d->execEdit, &QLineEdit::textChanged, this, &ApplicationDialog::leExecTextChanged);
    connect(d->execEdit, &QLineEdit::textChanged, this, &ApplicationDialog::slotChanged);
    connect(d->menuView, &WrenMenuView::selectionChanged, this,
            &ApplicationDialog::setCommandFromDesktopFile);
    connect(d->iconButton, &KIconButton::iconChanged, this, &ApplicationDialog::slotChanged);
    connect(d->buttonBox, &QDialogButtonBox::accepted, this, &ApplicationDialog::slotAccepted);
    connect(d->buttonBox, &QDialogButtonBox::rejected, this, &ApplicationDialog::slotRejected);
    // Disabled after the fill, so an unchanged application cannot be confirmed. slotChanged() is
    // what enables it.
    d->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    d->execEdit->setFocus();
}

ApplicationDialog::~ApplicationDialog()
{
    // Stored on destruction, so the size is remembered after OK and Cancel alike.
    MimeRelatedSettings().setApplicationDialogSize(size());
}

// Lets the user pick a program file and turns its path into a command. The folder of the choice
// becomes the next starting point: choosing /opt/tool/run stores /opt/tool. A null choice, or a
// parent that does not exist, stores /usr/bin instead.
void ApplicationDialog::pbExecBrowseClicked()
{
    VFS* vfs = VFS::ptr();
    const Entry start = vfs->entry(MimeRelatedSettings().preferredApplicationPath());
    const Entry chosen = FileDialog::getOpenEntry(this, tr("Choose application exec path"), start,
                                                  QStringList(), ModelFilter::ExecutableFilesOnly);

    const Entry parent = chosen.isNull() ? Entry() : vfs->parent(chosen);
    const bool parentExists = !parent.isNull() && vfs->isEntryExists(parent);
    MimeRelatedSettings().setPreferredApplicationPath(parentExists ? parent.path()
                                                                   : QStringLiteral("/usr/bin"));

    // Without a local path there is nothing a command could start, so the form keeps what it
    // shows.
    const QString localPath = chosen.localPath();
    if (localPath.isEmpty())
        return;
    // Quoted as the Exec syntax wants, so that a path with blanks or "%"
    // stays one program; the name is the file's own.
    d->execEdit->setText(AppInfo::execForProgram(localPath));
    // Must follow the setText() above, whose textChanged signal lets leExecTextChanged() write a
    // name of its own. The last path section is used: /usr/bin/gimp gives gimp.
    d->nameText->setText(localPath.section(QLatin1Char('/'), -1));
}

// Derives the name from the first shell word of the command: "/opt/my app/run" --new, with the
// path in quotes, yields /opt/my app/run as the program. While the text cannot be split, for
// instance because a quote is still open, or when it holds no word at all, the whole text goes to
// nameByExec().
void ApplicationDialog::leExecTextChanged(const QString& text)
{
    KShell::Errors error = KShell::NoError;
    const QStringList words = KShell::splitArgs(text, KShell::NoOptions, &error);
    const QString program = error == KShell::NoError && !words.isEmpty() ? words.first() : text;
    d->nameText->setText(AppInfo::nameByExec(program));
    // The command no longer has to match the menu entry, so slotAccepted() must take the values
    // from the form.
    d->fromDesktopFile = false;
}

// Ends the dialog in one of two ways. A linked menu entry is read again from its file and copied
// whole, without the check for typed commands; otherwise the form's values are checked and stored
// one by one.
void ApplicationDialog::slotAccepted()
{
    if (d->fromDesktopFile) {
        const AppInfo taken = AppInfo::appInfoForOriginFile(d->desktopFilePath);
        // A menu entry gone since it was chosen leaves what the form shows.
        if (!taken.isNull()) {
            *d->appInfo = taken;
            accept();
            return;
        }
    }

    const QString name = d->nameText->text();
    const QString exec = d->execEdit->text();
    const QString icon = d->iconButton->icon();
    WrenUIDesktopEntry::SuitableError error = WrenUIDesktopEntry::NoError;
    // A command that fails the check leaves the dialog open and the caller's AppInfo untouched, so
    // the user can correct it.
    if (!WrenUIDesktopEntry::isExecSuitable(exec, &error)) {
        QMessageBox::critical(this, tr("Mime applications"), d->errorText(error), QMessageBox::Ok);
        return;
    }
    // The values were typed or picked here, so the result is marked as a command rather than as
    // something taken from a desktop file.
    d->appInfo->setSourceType(AppInfo::CommandSource);
    d->appInfo->setName(name);
    d->appInfo->setExec(exec);
    d->appInfo->setIcon(icon);
    accept();
}

void ApplicationDialog::slotRejected()
{
    reject();
}

// Enables OK without judging the contents; an unsuitable command is caught later, in
// slotAccepted().
void ApplicationDialog::slotChanged()
{
    d->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(true);
}

// Takes over the entry selected in the menu. An empty path, an unreadable file, a null AppInfo or
// a separator returns early, and the form and any earlier link stay as they were.
void ApplicationDialog::setCommandFromDesktopFile(const QString& desktopPath)
{
    if (desktopPath.isEmpty())
        return;
    const QFileInfo file(desktopPath);
    if (!file.exists() || !file.isFile() || !file.isReadable())
        return;
    const AppInfo entry = AppInfo::appInfo(file.absoluteFilePath());
    if (entry.isNull() || entry.exec() == menuSeparatorExec)
        return;

    // The order matters from here on. setText() fires leExecTextChanged(), which overwrites the
    // name and clears fromDesktopFile, so the entry's own name and the flag have to be set after
    // it. With the flag set first, slotAccepted() would treat the entry as a typed command.
    d->desktopFilePath = file.absoluteFilePath();
    d->execEdit->setText(entry.exec());
    d->nameText->setText(entry.name());
    if (!entry.icon().isEmpty())
        d->iconButton->setIcon(entry.icon());
    d->fromDesktopFile = true;
}

} // namespace Marlin
