#pragma once

#include "views/drophelperbase.h"
#include "marlingui_export.h"

#include <QTabBar>
#include <QTimer>

Q_DECLARE_INTERFACE(Marlin::DropHelperBase, "DropHelperBase")

namespace Marlin {

// The tab bar of a window: a drop on a tab goes into the folder that tab
// shows, and a tab a drag rests on for half a second opens.
class MARLINGUI_EXPORT ViewsTabBar : public QTabBar, public DropHelperBase
{
    Q_OBJECT
    Q_INTERFACES(Marlin::DropHelperBase)
public:
    explicit ViewsTabBar(QWidget* parent = nullptr);
    ~ViewsTabBar() override;

    // Where a drop at pos goes: the folder of the tab there, or null.
    Entry dropDestination(const QPoint& pos) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QSize tabSizeHint(int index) const override;

private:
    void setHoveredTab(int index);

    QTimer m_hoverTimer;
    int m_hoveredTab = -1;
};

} // namespace Marlin
