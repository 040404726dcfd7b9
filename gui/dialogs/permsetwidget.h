#pragma once

#include "marlingui_export.h"

#include <QWidget>

namespace Marlin {

class PermCheckBox;

// One read/write/execute triple as three check boxes. Bits outside the mask
// are drawn partially checked when set, so one widget can stand for several
// files whose rights differ in that bit; the mask changes only the drawing.
class MARLINGUI_EXPORT PermsetWidget : public QWidget
{
    Q_OBJECT
public:
    // Any other value shows neither text nor icon.
    enum ViewMode : int { TextMode = 0, PixmapMode = 1 };

    PermsetWidget(ViewMode mode, QWidget* parent, int value);

    // 4 read, 2 write, 1 execute.
    int value() const;
    int mask() const { return m_mask; }

    // The width a widget in PixmapMode needs at the primary screen's DPI.
    static int minimumSizeForPixmapMode();

public Q_SLOTS:
    void setValue(int value);
    void setMask(int mask);

Q_SIGNALS:
    // A user click on any box; never for setValue or setMask.
    void changed();

private:
    PermCheckBox* m_read;
    PermCheckBox* m_write;
    PermCheckBox* m_execute;
    int m_mask = 7;
};

} // namespace Marlin
