#pragma once

#include "actions/dialog.h"
#include "marlingui_export.h"

#include <memory>

class QRegExp;

namespace Marlin {

class StringDialogPrivate;

// Asks for one validated line of text, such as a file name.
class MARLINGUI_EXPORT StringDialog : public Dialog
{
    Q_OBJECT
public:
    enum Option {
        // Opens at the mouse position, inside the screen's available area.
        AtCursor = 1,
        // Warns while the text starts with a space.
        WarnLeadingSpace = 2,
        // Spaces at the end are not part of the result.
        TrimTrailingSpaces = 4,
    };

    explicit StringDialog(QWidget* parent = nullptr);
    ~StringDialog() override;

    // Runs the dialog and returns the text, also when it was cancelled;
    // ok tells which. selectLength characters from the start are selected.
    // An empty or invalid pattern validates nothing. The label is shown
    // as plain text. OK follows the validator from the first edit on.
    static QString getText(QWidget* parent, const QString& title, const QString& label,
                           const QString& text, const QRegExp& validator, bool* ok,
                           int selectLength, int options);

    QString text() const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private Q_SLOTS:
    void slotTextEdited(const QString& text);

private:
    std::unique_ptr<StringDialogPrivate> d;
};

} // namespace Marlin
