/*
 * A 10 ms timer calls answer(), also from the nested event loop of an open menu or dialog, and
 * each call deals with at most one window: an open popup menu first, else the visible modal
 * window. Nothing happens before start(), and what was seen gathers in the lists until clear().
 */
#include "windowanswerer.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace MarlinTest {

WindowAnswerer::WindowAnswerer(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &WindowAnswerer::answer);
}

// Drops the queued answers too, but keeps boxAnswer, the callbacks and the timer's state.
void WindowAnswerer::clear()
{
    menus.clear();
    boxes.clear();
    boxDetails.clear();
    boxPlainTexts.clear();
    boxDefaults.clear();
    boxIcons.clear();
    boxPixmaps.clear();
    boxAnswers.clear();
    dialogs.clear();
}

void WindowAnswerer::answer()
{
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        menus << QString::fromLatin1(menu->metaObject()->className());
        if (onMenu)
            onMenu(menu);
        menu->close();
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    if (onModal && onModal(modal))
        return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        boxes << box->windowTitle() + QLatin1Char(':') + box->text();
        boxDetails << box->detailedText();
        boxPlainTexts << (box->textFormat() == Qt::PlainText);
        boxDefaults << (box->defaultButton() ? int(box->standardButton(box->defaultButton())) : 0);
        boxIcons << int(box->icon());
        boxPixmaps << box->iconPixmap().toImage();
        // takeFirst() uses up one queued answer: with only No queued, the first box gets No and
        // the next one boxAnswer.
        const auto answer =
            static_cast<QMessageBox::StandardButton>(boxAnswers.isEmpty() ? boxAnswer : boxAnswers.takeFirst());
        box->done(box->button(answer) ? answer : QMessageBox::Ok);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialogs << QString::fromLatin1(dialog->metaObject()->className());
        dialog->reject();
    }
}

} // namespace MarlinTest
