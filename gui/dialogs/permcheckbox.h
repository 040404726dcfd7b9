#pragma once

#include "marlingui_export.h"

#include <QCheckBox>

namespace Marlin {

class PermsetWidget;

// A box of PermsetWidget: checked but outside the mask, it is drawn as
// partially checked while it still reports itself checked.
class MARLINGUI_EXPORT PermCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit PermCheckBox(PermsetWidget* parent);

    bool inMask() const { return m_inMask; }
    void setInMask(bool inMask);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_inMask = true;
};

} // namespace Marlin
