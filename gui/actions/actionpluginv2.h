#pragma once

#include "marlingui_export.h"
#include "runtime/plugin.h"

#include <QList>
#include <QtPlugin>

class QAction;
class QMenu;
class QWidget;

namespace Marlin {

class Entry;
class EntryList;

// Interface of the plug-ins that make plain actions for each context menu
// themselves. current is the panel's folder, entries what the menu is
// about, menu the context menu and parent the panel widget (or null). The
// menu places the actions and never deletes them.
class MARLINGUI_EXPORT ActionPluginV2 : public Plugin
{
public:
    ActionPluginV2();
    ~ActionPluginV2() override;

    // Actions with a submenu go into the context menu itself, the others
    // into its "Actions" submenu.
    virtual QList<QAction*> menuActions(const Entry& current, const EntryList& entries, QMenu* menu,
                                        QWidget* parent) = 0;
    // Actions of the "Send" submenu.
    virtual QList<QAction*> sendActions(const Entry& current, const EntryList& entries, QMenu* menu,
                                        QWidget* parent) = 0;
};

} // namespace Marlin

Q_DECLARE_INTERFACE(Marlin::ActionPluginV2, "kavolinux.marlin.ActionPluginV2/1.0")
