/*
 * Runs a modal prompt for one line and hands back what was typed. getText builds the dialog on the
 * stack, fills the private fields, places the window and blocks in exec; text() reads the line
 * edit once that returns. While the user types, slotTextEdited updates the OK button and the
 * warning and asks for a new size, which sizeHint answers with the width that resizeEvent last
 * recorded. The options have to be stored before exec, as the edit slot and text() both read them.
 */
#include "dialogs/stringdialog.h"

#include <KMessageWidget>

#include <QCursor>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace Marlin {

class StringDialogPrivate
{
public:
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QDialogButtonBox* buttons = nullptr;
    KMessageWidget* warning = nullptr;
    int options = 0;
    // The width from the latest resize event; -1 until the first one, so that sizeHint picks the
    // opening width itself.
    int lastWidth = -1;
};

StringDialog::StringDialog(QWidget* parent)
    : Dialog(parent),
      d(new StringDialogPrivate)
{
    auto* layout = new QVBoxLayout(this);
    d->label = new QLabel(this);
    // Labels carry file names, which are never markup.
    d->label->setTextFormat(Qt::PlainText);
    d->edit = new QLineEdit(this);
    d->buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    d->warning = new KMessageWidget(this);
    d->warning->setMessageType(KMessageWidget::Warning);
    d->warning->setWordWrap(true);
    d->warning->setCloseButtonVisible(false);
    d->warning->hide();
    layout->addWidget(d->label);
    layout->addWidget(d->edit);
    layout->addWidget(d->buttons);
    layout->addWidget(d->warning);
    connect(d->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(d->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textEdited comes from the user's typing only, so the setText in getText neither changes OK
    // nor raises the warning.
    connect(d->edit, &QLineEdit::textEdited, this, &StringDialog::slotTextEdited);
}

// Defined here because unique_ptr needs the complete StringDialogPrivate to delete it.
StringDialog::~StringDialog() = default;

QString StringDialog::getText(QWidget* parent, const QString& title, const QString& label,
                              const QString& text, const QRegExp& validator, bool* ok,
                              int selectLength, int options)
{
    if (ok)
        *ok = false;
    StringDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.d->label->setText(label);
    dialog.d->edit->setText(text);
    dialog.d->edit->setSelection(0, selectLength);
    dialog.d->options = options;
    if (!validator.isEmpty() && validator.isValid())
        dialog.d->edit->setValidator(new QRegExpValidator(validator, &dialog));

    if (options & AtCursor) {
        const QPoint pos = QCursor::pos();
        const QScreen* screen = QGuiApplication::screenAt(pos);
        if (!screen) {
            dialog.move(pos);
        } else {
            // The frame counts too where the platform knows it before the
            // window is shown.
            dialog.winId();
            QMargins frame;
            if (const QWindow* window = dialog.windowHandle())
                frame = window->frameMargins();
            // A hint of 420 by 120 with frame margins of 4 at the sides and bottom and 30 at the
            // top gives 428 by 154.
            QRect rect(pos, dialog.sizeHint().grownBy(frame));
            const QRect area = screen->availableGeometry();
            if (rect.left() < area.left())
                rect.moveLeft(area.left());
            if (rect.top() < area.top())
                rect.moveTop(area.top());
            // If the area ends at x 1919, a rectangle 428 wide opened at 1800 would end at 2227,
            // so it is moved to start at 1492.
            if (rect.right() > area.right())
                rect.moveRight(area.right());
            if (rect.bottom() > area.bottom())
                rect.moveBottom(area.bottom());
            dialog.move(rect.topLeft());
        }
    }

    const int result = dialog.exec();
    if (result == QDialog::Accepted && ok)
        *ok = true;
    return dialog.text();
}

QString StringDialog::text() const
{
    QString text = d->edit->text();
    if (d->options & TrimTrailingSpaces) {
        // Only spaces at the end go: "a b  " becomes "a b", and a text of nothing but spaces
        // becomes empty.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
    }
    return text;
}

QSize StringDialog::sizeHint() const
{
    const QSize hint = QDialog::sizeHint();
    // Only the height follows the content as the warning comes and goes.
    const int width = d->lastWidth >= 0 ? d->lastWidth : qMax(420, hint.width());
    return QSize(width, hint.height());
}

void StringDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    d->lastWidth = event->size().width();
}

void StringDialog::slotTextEdited(const QString& text)
{
    // Without a validator any input is acceptable, so OK stays enabled.
    d->buttons->button(QDialogButtonBox::Ok)->setEnabled(d->edit->hasAcceptableInput());
    if ((d->options & WarnLeadingSpace) && text.startsWith(QLatin1Char(' '))) {
        d->warning->setText(tr("Starting a name with a space may lead to issues."));
        d->warning->animatedShow();
    } else {
        d->warning->hide();
    }
    adjustSize();
}

} // namespace Marlin
