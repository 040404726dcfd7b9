#pragma once

#include "marlingui_export.h"
#include "runtime/plugin.h"

#include <QList>
#include <QtPlugin>

class QObject;

namespace Marlin {

class PluginAction;

// Interface of the plug-ins that add their own actions to the context
// menu. Each action says where it is offered and for which entries.
class MARLINGUI_EXPORT ActionPlugin : public Plugin
{
public:
    ActionPlugin();
    ~ActionPlugin() override;

    // Every action of the plug-in; asked by each context menu.
    virtual QList<PluginAction*> pluginActions() = 0;
    // Owner of the plug-in's actions.
    virtual QObject* actionsParent() = 0;
};

} // namespace Marlin

Q_DECLARE_INTERFACE(Marlin::ActionPlugin, "kavolinux.marlin.ActionPlugin/1.0")
