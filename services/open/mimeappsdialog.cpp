/*
 * Shows the associations editor above a button box and keeps the window size in the shared
 * settings. The editor is loaded during construction, and from then on its change signal decides
 * whether Ok can be pressed. Ok saves the editor and then closes the window, while Cancel closes
 * it with nothing saved.
 */
#include "mimeappsdialog.h"

#include "runtime/global.h"
#include "mimeappsconfig.h"
#include "wrenhelp.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

namespace Marlin {

namespace {

// The groups are nested, so the width is stored under mimeAppsDialog/geometry/width.
const QString settingsGroup = QStringLiteral("mimeAppsDialog");
const QString geometryGroup = QStringLiteral("geometry");
const QString widthKey = QStringLiteral("width");
const QString heightKey = QStringLiteral("height");

} // namespace

MimeAppsDialog::MimeAppsDialog(bool networkTabFirst, QWidget* parent) : Dialog(parent)
{
    setWindowIcon(QIcon::fromTheme(QStringLiteral("preferences-desktop-filetype-association")));

    QVariantList args;
    if (networkTabFirst)
        args << QStringLiteral("NetworkAppsTab");
    // The dialog is the editor's parent and so deletes it; the argument list is empty unless the
    // network tab is to come first.
    m_editor = new MimeAppsConfig(this, args);
    connect(m_editor, qOverload<bool>(&KCModule::changed), this, &MimeAppsDialog::slotChanged);
    connect(m_editor, &MimeAppsConfig::networkFieldReturnPressed, this, &MimeAppsDialog::networkFieldReturnPressed);
    m_editor->load();

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    m_buttons->button(QDialogButtonBox::Help)->setShortcut(QKeySequence::HelpContents);

    loadSettings();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &MimeAppsDialog::slotAccepted);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &MimeAppsDialog::slotRejected);
    connect(m_buttons, &QDialogButtonBox::helpRequested, this, &MimeAppsDialog::openHelpDialog);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_editor);
    layout->addWidget(m_buttons);
}

MimeAppsDialog::~MimeAppsDialog()
{
    saveSettings();
}

void MimeAppsDialog::slotAccepted()
{
    // Saving comes before accept(), so a caller blocked in exec() finds the new values stored when
    // it returns.
    m_editor->save();
    accept();
}

void MimeAppsDialog::slotRejected()
{
    reject();
}

void MimeAppsDialog::networkFieldReturnPressed()
{
    // The zero timer moves the focus only once the event loop runs again, after the Return press
    // has been handled.
    QTimer::singleShot(0, m_buttons->button(QDialogButtonBox::Ok), SLOT(setFocus()));
}

void MimeAppsDialog::openHelpDialog()
{
    wrenHelpShow(QStringLiteral("wren-mimeapps"));
}

void MimeAppsDialog::slotChanged(bool state)
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(state);
}

void MimeAppsDialog::loadSettings()
{
    QSettings* settings = Global::ptr()->settings();
    settings->beginGroup(settingsGroup);
    settings->beginGroup(geometryGroup);
    // Both keys are needed; with one missing the window keeps its present size.
    if (settings->contains(widthKey) && settings->contains(heightKey))
        resize(settings->value(widthKey).toInt(), settings->value(heightKey).toInt());
    settings->endGroup();
    settings->endGroup();
}

void MimeAppsDialog::saveSettings()
{
    QSettings* settings = Global::ptr()->settings();
    settings->beginGroup(settingsGroup);
    settings->beginGroup(geometryGroup);
    settings->setValue(widthKey, width());
    settings->setValue(heightKey, height());
    // The settings object is shared, so each beginGroup() needs its endGroup(), or later keys
    // would land inside this group.
    settings->endGroup();
    settings->endGroup();
}

} // namespace Marlin
