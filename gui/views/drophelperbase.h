#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlingui_export.h"

#include <QPoint>
#include <QString>
#include <Qt>

#include <memory>

class QDropEvent;
class QMimeData;
class QWidget;

namespace Marlin {

class DropHelperBasePrivate;

// What a drag carries, whether an entry may take it and with which action,
// and what a drop on it does. Not a QObject: a drop target derives from it
// or owns an object that does, and calls checkDragEnter() on enter,
// canDropOn() on each move, clearDragState() on leave and handleDrop() on
// the drop, always with a destination passed through
// Clipboard::compatibleEntry().
class MARLINGUI_EXPORT DropHelperBase
{
public:
    DropHelperBase();
    virtual ~DropHelperBase();

    // Decodes the drag. Accepts an archiver drag and a link drag (refuses a
    // link drag that also offers direct save); leaves the acceptance of an
    // entry drag to the caller.
    void checkDragEnter(QDropEvent* event);
    // Whether dst takes the drag; sets the event's drop action on the way.
    bool canDropOn(QDropEvent* event, const Entry& dst);
    void clearDragState();
    // widget received the event; it becomes the parent and coordinate base
    // of the menus opened here.
    void handleDrop(QDropEvent* event, const Entry& dst, QWidget* widget);

    // The actions offered at a drop: the one the modifiers ask for when it
    // is possible, else all possible ones.
    static Qt::DropActions dropActions(Qt::KeyboardModifiers modifiers, Qt::DropActions possible);

    // What the drag data names, each text up to its first zero byte.
    // Empty strings when the format is absent.
    static QString arkExtractService(const QMimeData* data);
    static QString arkExtractPath(const QMimeData* data);
    // The lines of the browser link data.
    static QStringList titledLinkLines(const QMimeData* data);

    // The menus at the end of a drop; pos is in the drop widget's
    // coordinates. These open them modally, parented to that widget.
    virtual void arkExtractContextMenu(const QPoint& pos, const QString& dbusService,
                                       const QString& dbusPath, const Entry& dst);
    virtual void dropPopupContextMenu(const QPoint& pos, Qt::DropActions actions,
                                      const EntryList& entries, const Entry& dst);
    virtual void dropTitledShortcutMenu(const QPoint& pos, const QString& url,
                                        const QString& title, const Entry& dst);

private:
    DropHelperBase(const DropHelperBase&) = delete;
    DropHelperBase& operator=(const DropHelperBase&) = delete;

    std::unique_ptr<DropHelperBasePrivate> d;
};

} // namespace Marlin
