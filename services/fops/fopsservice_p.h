#pragma once

// The service's message boxes: modal, without parent, names in plain text.

#include <QMessageBox>
#include <QPixmap>

namespace Marlin {

// A critical box with Ok, and the details when there are some.
void showFailureBox(const QString& title, const QString& text, const QString& details = QString());

// A question with Ok and Cancel, Ok the default; pixmap replaces the
// question icon when it is not null. True on Ok.
bool askQuestion(const QString& title, const QString& text, const QString& details,
                 const QPixmap& pixmap = QPixmap());

} // namespace Marlin
