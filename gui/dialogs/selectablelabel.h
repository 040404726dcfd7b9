#pragma once

#include "marlingui_export.h"

#include <QLabel>

namespace Marlin {

// A label whose plain text the user can select with the mouse.
class MARLINGUI_EXPORT SelectableLabel : public QLabel
{
    Q_OBJECT
public:
    explicit SelectableLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit SelectableLabel(const QString& text, QWidget* parent = nullptr,
                             Qt::WindowFlags flags = Qt::WindowFlags());
};

} // namespace Marlin
