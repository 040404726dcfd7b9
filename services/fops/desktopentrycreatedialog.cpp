/*
 * Builds a form for a desktop entry and writes it to the path given at construction. The form
 * widget holds all the user's input: copyFromAnotherShortcut() can refill it from an entry picked
 * in a menu dialog, and accept() turns it into a file. The dialog finishes as accepted only after
 * that write worked, so a caller of exec() can take Accepted to mean that the launcher was made.
 */
#include "desktopentrycreatedialog.h"

#include "wrencore.h"
#include "wrendesktopentrypropswidget.h"
#include "wrenmenudialog.h"
#include "wrenuidesktopentry.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace Marlin {

DesktopEntryCreateDialog::DesktopEntryCreateDialog(const Entry& entry, QWidget* parent)
    : Dialog(parent), m_entry(entry)
{
    setWindowTitle(tr("Create desktop entry %1").arg(entry.localPath()));
    auto* layout = new QVBoxLayout(this);
    m_props = new WrenDesktopEntryPropsWidget(this);
    m_props->setObjectName(QStringLiteral("pPropsWidget"));
    const QString application = QStringLiteral("Application");
    m_props->setType(application, {application, QStringLiteral("Link")});
    layout->addWidget(m_props);
    // Made without a parent; addLayout() below hands it to the outer layout, which then owns it.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto* copyFrom = new QPushButton(tr("Copy from..."), this);
    copyFrom->setObjectName(QStringLiteral("pPBCopyFrom"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("pButtonBox"));
    row->addWidget(copyFrom);
    row->addWidget(buttons);
    layout->addLayout(row);
    // Ok reaches the override below, so the file is written before the dialog can close. Cancel
    // writes nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &DesktopEntryCreateDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DesktopEntryCreateDialog::reject);
    connect(copyFrom, &QPushButton::clicked, this, &DesktopEntryCreateDialog::copyFromAnotherShortcut);
}

DesktopEntryCreateDialog::~DesktopEntryCreateDialog() = default;

void DesktopEntryCreateDialog::accept()
{
    // Built afresh on each press of Ok, so a failed try leaves nothing behind for the next one.
    WrenUIDesktopEntry desktopEntry;
    desktopEntry.setFilePath(m_entry.localPath());
    m_props->saveTo(desktopEntry);
    // The name was free when the dialog opened; whatever was put there
    // since (a link to another file, say) is neither merged nor written
    // through.
    if (desktopEntry.saveNew()) {
        QDialog::accept();
        return;
    }
    QMessageBox box(QMessageBox::Critical, tr("Create shortcut"),
                    QStringLiteral("%1 \"%2\".").arg(tr("Can't create shortcut with name"), m_entry.fileName()));
    // The file name is the user's own text; left to guess the format, the box could render one
    // that looks like HTML as rich text.
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(QStringLiteral("%1: \"%2\"").arg(tr("Check your privileges"), m_entry.localPath()));
    box.exec();
}

void DesktopEntryCreateDialog::copyFromAnotherShortcut()
{
    WrenMenuDialog menu(QString::fromStdString(GetWrenDir(WrenStartMenuDir)), -1, false, false, this);
    if (menu.exec() != QDialog::Accepted)
        return;
    const QString path = menu.selectedItemPath();
    // The menu can be accepted with no item chosen; that counts as a cancel.
    if (path.isEmpty())
        return;
    WrenUIDesktopEntry source(path);
    // The form is touched only after a successful load, so an unreadable entry leaves what the
    // user typed. The path to write is not taken from the source: accept() uses m_entry.
    if (source.load()) {
        m_props->loadFrom(source);
        return;
    }
    QMessageBox box(QMessageBox::Critical, tr("Error"), tr("Can't load desktop entry %1").arg(path),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace Marlin
