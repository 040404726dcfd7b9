#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlingui_export.h"

#include <QMenu>

#include <memory>

namespace Marlin {

class DropMenuPrivate;

// The file operations possible for entries dropped on a folder. Built on
// the stack for one drop: setDropParameters(), rebuildActions(), and unless
// the menu stayed empty, execDrop(), which runs a single possible
// operation at once without showing the menu.
class MARLINGUI_EXPORT DropMenu : public QMenu
{
    Q_OBJECT
public:
    explicit DropMenu(QWidget* parent = nullptr);
    ~DropMenu() override;

    void setDropParameters(Qt::DropActions actions, const EntryList& entries,
                           const Entry& destination);
    void rebuildActions();
    void execDrop(const QPoint& globalPos);

    // The whole round for a drop at globalPos, with the menu on parent, as
    // every drop target runs it; nothing without entries or destination.
    // The caller maps the drop's position through the widget that took the
    // drop (a view's viewport), not through the menu's parent.
    static void execForDrop(QWidget* parent, const QPoint& globalPos, Qt::DropActions actions,
                            const EntryList& entries, const Entry& destination);

Q_SIGNALS:
    void possibleEntryPosition(Marlin::EntryList entries, QPoint pos);

public Q_SLOTS:
    void makeShortcutDropAction();
    void makeCopyDropAction();
    void makeMoveDropAction();
    void makeTrashAction();
    void makeUploadDropAction();

private:
    std::unique_ptr<DropMenuPrivate> d;
};

} // namespace Marlin
