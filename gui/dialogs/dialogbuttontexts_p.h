#pragma once

#include <QString>

class QDialogButtonBox;
class QPushButton;

namespace Marlin {

// The accept and reject buttons of the open, save and folder dialogs: the
// accept text follows the mode ("Open" or "Save") until the caller sets
// its own text, and an empty text brings the default back.
class DialogButtonTexts
{
public:
    // Adds the accept and the reject button to box.
    void addTo(QDialogButtonBox* box, bool save);
    void setSave(bool save);
    void setAcceptText(const QString& text);
    void setRejectText(const QString& text);
    QString acceptText() const;
    QString rejectText() const;

    QPushButton* acceptButton = nullptr;
    QPushButton* rejectButton = nullptr;

private:
    QString defaultAcceptText() const;

    bool m_save = false;
    bool m_customAccept = false;
    bool m_customReject = false;
};

} // namespace Marlin
