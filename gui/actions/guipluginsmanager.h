#pragma once

#include "marlingui_export.h"
#include "runtime/singletone.h"

#include <QList>

namespace Marlin {

class ActionPlugin;
class ActionPluginV2;
class GuiPluginsManagerPrivate;

// Loads the action plug-ins of the plug-in folder once per process, in
// file-name order, and keeps them until the process quits. An object that
// offers both interfaces counts as an ActionPlugin only.
class MARLINGUI_EXPORT GuiPluginsManager : public Singletone
{
public:
    static GuiPluginsManager* ptr();
    ~GuiPluginsManager() override;

    QList<ActionPlugin*> actionPlugins() const;
    QList<ActionPluginV2*> actionPluginsV2() const;

    // Deletes the plug-in objects of both forms.
    void release() override;

private:
    explicit GuiPluginsManager(const QString& folder);

    friend class GuiPluginsManagerPrivate;
    GuiPluginsManagerPrivate* const d;
};

} // namespace Marlin
