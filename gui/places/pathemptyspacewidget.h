#pragma once

#include "marlingui_export.h"

#include <QWidget>

namespace Marlin {

// The stretch after the path buttons: taking the keyboard focus, by a click
// or by Tab, asks for the address line.
class MARLINGUI_EXPORT PathEmptySpaceWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PathEmptySpaceWidget(QWidget* parent = nullptr);

Q_SIGNALS:
    void focused();

protected:
    void focusInEvent(QFocusEvent* event) override;
};

} // namespace Marlin
