/*
 * Creates the two buttons of a dialog's button box and keeps their texts, falling back to
 * translated defaults. addTo() must run first, because the other public methods use the buttons it
 * creates.
 */
#include "dialogs/dialogbuttontexts_p.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>

namespace Marlin {

namespace {

// The context name is part of the key in the translation files, so changing it would lose the
// existing translations.
QString translated(const char* text)
{
    return QCoreApplication::translate("Marlin::DialogButtonTexts", text);
}

} // namespace

void DialogButtonTexts::addTo(QDialogButtonBox* box, bool save)
{
    m_save = save;
    acceptButton = box->addButton(defaultAcceptText(), QDialogButtonBox::AcceptRole);
    rejectButton = box->addButton(translated("Cancel"), QDialogButtonBox::RejectRole);
}

QString DialogButtonTexts::defaultAcceptText() const
{
    return m_save ? translated("Save") : translated("Open");
}

void DialogButtonTexts::setSave(bool save)
{
    // Remembered even while a custom text is shown: after setSave(true), clearing that text with
    // setAcceptText() brings up "Save", not "Open".
    m_save = save;
    if (!m_customAccept)
        acceptButton->setText(defaultAcceptText());
}

void DialogButtonTexts::setAcceptText(const QString& text)
{
    m_customAccept = !text.isEmpty();
    acceptButton->setText(m_customAccept ? text : defaultAcceptText());
}

void DialogButtonTexts::setRejectText(const QString& text)
{
    m_customReject = !text.isEmpty();
    rejectButton->setText(m_customReject ? text : translated("Cancel"));
}

QString DialogButtonTexts::acceptText() const
{
    return acceptButton->text();
}

QString DialogButtonTexts::rejectText() const
{
    return rejectButton->text();
}

} // namespace Marlin
