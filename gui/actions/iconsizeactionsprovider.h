#pragma once

#include "runtime/iconsize.h"
#include "marlingui_export.h"

#include <QList>
#include <QObject>

#include <memory>

class QAction;
class QWidget;

namespace Marlin {

class IconSizeActionsProviderPrivate;

// Zoom keys, Ctrl with the mouse wheel, and the "Icon size" submenu of a
// widget whose icons can be resized. Changes no size itself: the owner
// steps or sets its size on the signals and tells the provider the size in
// force before a context menu shows the submenu.
class MARLINGUI_EXPORT IconSizeActionsProvider : public QObject
{
    Q_OBJECT
public:
    explicit IconSizeActionsProvider(QObject* parent = nullptr);
    ~IconSizeActionsProvider() override;

    // Ticks the size's item in the menu; an item that was not ticked
    // reports the size once through iconSizeChanged.
    void setIconSize(Marlin::IconSize size);
    // Moves the zoom keys and the wheel filter to widget; null removes them.
    void setTargetWidget(QWidget* widget);
    // The "Icon size" submenu's own action, for a context menu.
    QList<QAction*> actions() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void increaseIconSize();
    void decreaseIconSize();
    void iconSizeChanged(Marlin::IconSize iconSize);

private:
    std::unique_ptr<IconSizeActionsProviderPrivate> d;
};

} // namespace Marlin
