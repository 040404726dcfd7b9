#pragma once

// Acts on the next dialog of a type that a blocking call opens: polls the
// top-level widgets until one is visible and hands it to the answer, which
// must close it. The poller ends with the answer; the caller may end it
// sooner by deleting it.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace MarlinTest {

template<typename Dialog>
QPointer<QTimer> answerNextDialog(std::function<void(Dialog*)> answer)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<Dialog*>(widget);
            if (!dialog || !dialog->isVisible())
                continue;
            timer->stop();
            timer->deleteLater();
            answer(dialog);
            return;
        }
    });
    timer->start();
    return timer;
}

} // namespace MarlinTest
