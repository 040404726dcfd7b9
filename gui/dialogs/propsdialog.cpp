/*
 * Shows the properties of the given entries: a name line when there is exactly one, and a tab for
 * each page the plugins create. Pages report their changes, which are collected until OK applies
 * them; a page leaves the collection once its apply succeeds. OK then renames the entry if the
 * name text differs from the one first shown, and closes the dialog when both steps allow it. The
 * outcome of the rename arrives later by signal and replaces the stored entries.
 */
#include "dialogs/propsdialog.h"

#include "runtime/core.h"
#include "models/corepluginsmanager.h"
#include "entry.h"
#include "runtime/fops.h"
#include "runtime/global.h"
#include "models/props.h"
#include "models/propsplugin.h"
#include "models/propspluginwidget.h"
#include "vfs.h"
#include "wreniconlabel.h"
#include "wrentabletmode.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QVector>

namespace Marlin {

namespace {

// The form's widgets, built in code with the names a designer form gives.
struct PropsDialogForm
{
    // The widgets are children of the dialog or of the entry frame and are deleted with them; the
    // pointers below own nothing.
    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("PropsDialog"));
        dialog->resize(600, 400);
        auto* dialogLayout = new QVBoxLayout(dialog);

        pEntryFrame = new QFrame(dialog);
        pEntryFrame->setObjectName(QStringLiteral("pEntryFrame"));
        pEntryFrame->setFrameShape(QFrame::NoFrame);
        pEntryFrame->setFrameShadow(QFrame::Plain);
        verticalLayout = new QVBoxLayout(pEntryFrame);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        const QMargins margins = verticalLayout->contentsMargins();
        // Only the vertical margins go; the side margins keep the style's values.
        verticalLayout->setContentsMargins(margins.left(), 0, margins.right(), 0);
        auto* nameLayout = new QHBoxLayout;
        pIconLabel = new WrenIconLabel(pEntryFrame);
        pIconLabel->setObjectName(QStringLiteral("pIconLabel"));
        nameLayout->addWidget(pIconLabel);
        pNameLineEdit = new QLineEdit(pEntryFrame);
        pNameLineEdit->setObjectName(QStringLiteral("pNameLineEdit"));
        nameLayout->addWidget(pNameLineEdit);
        verticalLayout->addLayout(nameLayout);
        dialogLayout->addWidget(pEntryFrame);

        pTbWProps = new QTabWidget(dialog);
        pTbWProps->setObjectName(QStringLiteral("pTbWProps"));
        dialogLayout->addWidget(pTbWProps);

        pButtonBox = new QDialogButtonBox(dialog);
        pButtonBox->setObjectName(QStringLiteral("pButtonBox"));
        pButtonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        dialogLayout->addWidget(pButtonBox);

        dialog->setWindowTitle(QCoreApplication::translate("PropsDialog", "Properties"));
    }

    QFrame* pEntryFrame = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    WrenIconLabel* pIconLabel = nullptr;
    QLineEdit* pNameLineEdit = nullptr;
    QTabWidget* pTbWProps = nullptr;
    QDialogButtonBox* pButtonBox = nullptr;
};

const QString settingsGroup = QStringLiteral("propsDialog");

} // namespace

class PropsDialogPrivate
{
public:
    void setupEntryLine();
    void addPages();
    // False when the name is no file name: the dialog then stays open.
    bool rename(const Entry& entry, const QString& name);
    QPushButton* okButton() const { return form.pButtonBox->button(QDialogButtonBox::Ok); }

    PropsDialog* q = nullptr;
    // What PropsDialog::entries() returns; when a rename finishes, the entry at the new path takes
    // the place of the old one.
    EntryList entries;
    // The text first shown, which is not always the file name: it can be a place's displayed name
    // or a whole path. OK asks for a rename only if the field differs from it.
    QString initialName;
    // Pages that reported a change not yet applied, each once.
    QVector<PropsPluginWidget*> changedPages;
    PropsDialogForm form;
    // True once setupUi has created the icon label.
    bool formReady = false;
};

PropsDialog::PropsDialog(const EntryList& entries, QWidget* parent)
    : Dialog(parent)
    , d(new PropsDialogPrivate)
{
    d->q = this;
    d->entries = entries;
    d->form.setupUi(this);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("document-properties")));
    d->formReady = true;
    updatePixelMetricForIconLabel();
    // textEdited follows typing only, so the setText calls in setupEntryLine do not reach
    // slotNameEdited and cannot enable OK.
    connect(d->form.pNameLineEdit, &QLineEdit::textEdited, this, &PropsDialog::slotNameEdited);
    d->setupEntryLine();
    d->addPages();
    connect(d->form.pButtonBox, &QDialogButtonBox::accepted, this, &PropsDialog::pbOkClicked);
    connect(d->form.pButtonBox, &QDialogButtonBox::rejected, this, &PropsDialog::pbCancelClicked);
}

PropsDialog::~PropsDialog() = default;

void PropsDialogPrivate::setupEntryLine()
{
    // For no entry or several there is no single name to show; pbOkClicked tests the same size
    // before it looks at the name.
    if (entries.size() != 1) {
        form.pEntryFrame->hide();
        return;
    }
    const Entry& entry = entries.first();
    QLineEdit* name = form.pNameLineEdit;
    // This decides whether a name or a path is shown. A name can still be read-only: for a place,
    // whose displayed name need not be its file name, and while file operations are unavailable.
    const bool renamable = (entry.isDirPlace() || entry.isFile() || entry.isDir()) && entry.isExists();
    if (renamable) {
        name->setText(entry.isPlace() ? Props::ptr()->displayedName(entry) : entry.fileName());
        name->setReadOnly(entry.isPlace() || !FOps::ptr()->isAvailable());
    } else {
        name->setText(entry.path());
        name->setReadOnly(true);
        name->setEnabled(entry.isExists());
    }
    form.pIconLabel->setIcon(Props::ptr()->icon(entry));
    // Taken from the field itself, so that an untouched field compares equal in pbOkClicked.
    initialName = name->text();
}

void PropsDialogPrivate::addPages()
{
    for (PropsPlugin* plugin : CorePluginsManager::ptr()->propsPlugins()) {
        PropsPluginWidget* page = plugin->createPropsWidget(entries, q);
        // A plugin may return no page for these entries; it then gets no tab.
        if (!page)
            continue;
        // The lambda adds which page changed, as pbOkClicked applies only those that reported.
        QObject::connect(page, &PropsPluginWidget::changed, q,
                         [this, page] { q->onPluginWidgetChanged(page); });
        form.pTbWProps->addTab(page, plugin->title());
    }
    const bool hasPages = form.pTbWProps->count() > 0;
    form.pTbWProps->setVisible(hasPages);
    okButton()->setVisible(hasPages);
    // Disabled until a page reports a change or the user types a name.
    okButton()->setEnabled(false);
}

EntryList PropsDialog::entries() const
{
    return d->entries;
}

void PropsDialog::slotNameEdited(QString name)
{
    // rename() refuses an empty name as well, since a page's change enables OK whatever the name
    // field holds.
    d->okButton()->setEnabled(!name.isEmpty());
}

void PropsDialog::onPluginWidgetChanged(PropsPluginWidget* page)
{
    if (!d->changedPages.contains(page))
        d->changedPages.append(page);
    d->okButton()->setEnabled(true);
}

// Applies the changed pages in tab order; a page that fails does not stop the ones after it. If
// pages A and B changed and only B fails, A leaves the list and the dialog stays open, so the next
// OK applies B again but not A, unless A has changed meanwhile.
void PropsDialog::pbOkClicked()
{
    bool allApplied = true;
    QTabWidget* tabs = d->form.pTbWProps;
    for (int index = 0; index < tabs->count(); ++index) {
        auto* page = qobject_cast<PropsPluginWidget*>(tabs->widget(index));
        if (!page || !d->changedPages.contains(page))
            continue;
        if (page->apply())
            d->changedPages.removeAll(page);
        else
            allApplied = false;
    }

    // The name goes last, as the pages were created with the entry under its old name.
    const QString name = d->form.pNameLineEdit->text();
    bool nameAccepted = true;
    if (d->entries.size() == 1 && name != d->initialName)
        nameAccepted = d->rename(d->entries.first(), name);

    if (allApplied && nameAccepted)
        accept();
}

bool PropsDialogPrivate::rename(const Entry& entry, const QString& name)
{
    // The name goes after the entry's folder: an empty name, "." or ".."
    // would name the folder or its parent, a slash another folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/'))) {
        QMessageBox::warning(q, PropsDialog::tr("File operations"),
                             PropsDialog::tr("\"%1\" is not a valid file name.").arg(name));
        return false;
    }
    const QString path = entry.path();
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // The slash stays with the folder: /data/a.txt renamed to b.txt gives /data/ + b.txt =
    // /data/b.txt. For the root itself, or a path without a slash, the folder is empty and the
    // name stands alone.
    const QString folder = (path == QLatin1String("/") || slash < 0) ? QString() : path.left(slash + 1);
    const Entry target = VFS::ptr()->entry(folder + name);
    if (target.isNull())
        return true;

    // Asked right before the operation, as the entry may have vanished while the dialog was open.
    if (!VFS::ptr()->isEntryExists(entry)) {
        QMessageBox box(QMessageBox::Critical, PropsDialog::tr("File operations"),
                        PropsDialog::tr("Can't rename the file"), QMessageBox::Ok, q,
                        Qt::Dialog | Qt::WindowStaysOnTopHint);
        box.setDetailedText(PropsDialog::tr(
            "Can't get access to the file. Probably the file has been moved or removed."));
        Core::moveForCenter(&box);
        box.exec();
        // True although nothing was renamed: the user has seen the error, and another name would
        // not bring the file back, so the dialog may close.
        return true;
    }

    // The id is known only when this call returns, so the connection below is made after it. A
    // result signalled from within the call would be missed.
    const FOpId id = FOps::ptr()->rename(entry, target);
    // The result comes later, under the operation's stamp; the guard ends the
    // wait with the dialog or with that result.
    QObject* guard = new QObject(q);
    // Captured by value, because the lambda runs after this function has returned, and entry
    // refers into the list that the lambda replaces.
    const QString targetPath = target.path();
    QObject::connect(FOps::ptr(), &FOps::operationFinished, guard,
                     [this, guard, id, targetPath](const FOpId& finished) {
                         // Other operations report through the same signal; their results are
                         // passed over and the wait goes on.
                         if (finished != id)
                             return;
                         entries = EntryList(VFS::ptr()->entry(targetPath));
                         delete guard;
                     });
    return true;
}

void PropsDialog::pbCancelClicked()
{
    reject();
}

// Restores the size only if both width and height are stored; otherwise the dialog keeps the size
// it has, 600 by 400 after setupUi.
void PropsDialog::loadSettings()
{
    QSettings* settings = Global::ptr()->settings();
    settings->beginGroup(settingsGroup);
    settings->beginGroup(QStringLiteral("geometry"));
    if (settings->contains(QStringLiteral("width")) && settings->contains(QStringLiteral("height")))
        resize(settings->value(QStringLiteral("width")).toInt(),
               settings->value(QStringLiteral("height")).toInt());
    // One endGroup for each beginGroup: the settings object is shared, and a group left open would
    // prefix the keys of whoever uses it next.
    settings->endGroup();
    settings->endGroup();
}

// Must write the same groups and keys that loadSettings reads, both values together.
void PropsDialog::saveSettings() const
{
    QSettings* settings = Global::ptr()->settings();
    settings->beginGroup(settingsGroup);
    settings->beginGroup(QStringLiteral("geometry"));
    settings->setValue(QStringLiteral("width"), width());
    settings->setValue(QStringLiteral("height"), height());
    settings->endGroup();
    settings->endGroup();
}

void PropsDialog::updatePixelMetricForIconLabel()
{
    // changeEvent leads here too, and the label must not be touched before setupUi has created it.
    if (!d || !d->formReady)
        return;
    d->form.pIconLabel->setPixelMetricForIconSize(wrenInTabletMode() ? QStyle::PM_ToolBarIconSize
                                                                     : QStyle::PM_LargeIconSize);
}

void PropsDialog::changeEvent(QEvent* event)
{
    // The desktop announces a switch of the tablet mode as a style change.
    if (event->type() == QEvent::StyleChange)
        updatePixelMetricForIconLabel();
    // The base class gets the style change as well, not only the events ignored here.
    Dialog::changeEvent(event);
}

} // namespace Marlin
