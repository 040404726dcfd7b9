#pragma once

#include "marlingui_export.h"

#include <QLabel>

namespace Marlin {

// A label for hints: its text half-way between the window text and the
// window colour, one point smaller than its font.
class MARLINGUI_EXPORT TipLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TipLabel(QWidget* parent = nullptr);
    explicit TipLabel(const QString& text, QWidget* parent = nullptr);

    void setup();
};

} // namespace Marlin
