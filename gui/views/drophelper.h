#pragma once

#include "views/drophelperbase.h"
#include "marlingui_export.h"

#include <QObject>

#include <functional>
#include <memory>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QWidget;

namespace Marlin {

class DropHelperPrivate;

// Makes any widget a drop target whose destination the owner's function
// names. A child of the widget; it accepts every drag at enter and lets the
// destination decide at each move.
class MARLINGUI_EXPORT DropHelper : public QObject, public DropHelperBase
{
    Q_OBJECT
public:
    // target must stay callable while the widget lives.
    DropHelper(QWidget* widget, std::function<Entry()> target);
    ~DropHelper() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    void dragEnterEvent(QDragEnterEvent* event);
    void dragMoveEvent(QDragMoveEvent* event);
    void dragLeaveEvent(QDragLeaveEvent* event);
    void dropEvent(QDropEvent* event);

private:
    std::unique_ptr<DropHelperPrivate> d;
};

} // namespace Marlin
