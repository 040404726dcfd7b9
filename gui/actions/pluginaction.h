#pragma once

#include "marlingui_export.h"

#include <QAction>

namespace Marlin {

class ActionPlugin;
class Entry;
class EntryList;

// An action of an ActionPlugin, owned by the plug-in's actionsParent().
class MARLINGUI_EXPORT PluginAction : public QAction
{
    Q_OBJECT
public:
    // Where the context menu offers the action; other values are never
    // offered.
    enum Location : qint32 {
        ActionsMenu = 0,
        SendMenu = 1,
    };

    PluginAction(const QIcon& icon, const QString& text, Location location, ActionPlugin* plugin);
    ~PluginAction() override;

    Location location() const;

    virtual bool isVisibleFor(const EntryList& entries) = 0;
    // Run when triggered from a context menu, with that menu's folder and
    // entries.
    virtual void execute(const Entry& current, const EntryList& entries) = 0;

private:
    const Location m_location;
};

} // namespace Marlin
