/*
 * Gives a plug-in's action its parent and a fixed menu location; with a null plug-in the action
 * has no parent.
 */
#include "actions/pluginaction.h"

#include "actions/actionplugin.h"

namespace Marlin {

PluginAction::PluginAction(const QIcon& icon, const QString& text, Location location, ActionPlugin* plugin)
    : QAction(icon, text, plugin ? plugin->actionsParent() : nullptr)
    , m_location(location)
{
}

PluginAction::~PluginAction() = default;

PluginAction::Location PluginAction::location() const
{
    return m_location;
}

} // namespace Marlin
