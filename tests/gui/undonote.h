#pragma once

// The note an undo leaves open to say what it left in place.

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace MarlinTest {

inline QMessageBox* undoLeftNote()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("undoChangedNote") && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    }
    return nullptr;
}

} // namespace MarlinTest
