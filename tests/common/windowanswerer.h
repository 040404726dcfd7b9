#pragma once

// Answers the windows that would wait for a user: every few milliseconds the
// open popup menu is recorded and closed, a modal message box is recorded
// and answered (Ok unless told otherwise), and any other modal dialog (a login dialog) is recorded
// and refused.

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QMenu;
class QWidget;

namespace MarlinTest {

class WindowAnswerer : public QObject
{
public:
    explicit WindowAnswerer(QObject* parent = nullptr);

    void start() { m_timer.start(); }
    void clear();

    // Sees each menu before it is closed.
    std::function<void(QMenu*)> onMenu;
    // Sees each modal window first; one it answers itself (true) is neither
    // recorded nor answered.
    std::function<bool(QWidget*)> onModal;

    // Class names of the menus.
    QStringList menus;
    // "title:text" of the message boxes.
    QStringList boxes;
    // Their detailed texts ("" when none), whether their text is plain, and
    // the default button.
    QStringList boxDetails;
    QList<bool> boxPlainTexts;
    QList<int> boxDefaults;
    // Their QMessageBox::Icon and the pixmap they show.
    QList<int> boxIcons;
    QList<QImage> boxPixmaps;
    // The buttons that answer the next boxes, one each, before boxAnswer.
    QList<int> boxAnswers;
    // The button that answers a box that has it; Ok otherwise.
    int boxAnswer = 0x00000400; // QMessageBox::Ok
    // Class names of the other dialogs.
    QStringList dialogs;

private:
    void answer();

    QTimer m_timer;
};

} // namespace MarlinTest
