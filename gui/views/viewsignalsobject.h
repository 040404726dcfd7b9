#pragma once

#include "entry.h"
#include "entrylist.h"
#include "marlingui_export.h"

#include <QModelIndexList>
#include <QObject>
#include <QPoint>

namespace Marlin {

// Every item view reports its requests through the one relay of the widget
// that owns it; the owner opens the menus and runs the actions.
class MARLINGUI_EXPORT ViewSignalsObject : public QObject
{
    Q_OBJECT
public:
    explicit ViewSignalsObject(QObject* parent = nullptr);
    ~ViewSignalsObject() override;

Q_SIGNALS:
    void customPopupContextMenuRequested(QPoint pos, QModelIndexList indexes);
    void dropContextMenuRequested(QPoint pos, Qt::DropActions actions, Marlin::EntryList entries,
                                  Marlin::Entry dst);
    void arkExtractContextMenuRequested(QPoint pos, QString dbusService, QString dbusPath,
                                        Marlin::Entry dst);
    void dropTitledShortcutMenuRequested(QPoint pos, QString url, QString title, Marlin::Entry dst);
    void openActionRequested(QModelIndexList indexes);
};

} // namespace Marlin
