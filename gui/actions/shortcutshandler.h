#pragma once

#include "marlingui_export.h"

class ShortcutsModel;

namespace Marlin {

// Holds the process's one registry of rebindable keys, on the file
// manager's settings in the group "Shortcuts". Host programs include
// shortcutsmodel.h of the desktop's platform library to use it.
class MARLINGUI_EXPORT ShortcutsHandler
{
public:
    // Made on first use; the same model on every call.
    static ShortcutsModel* get();

    ShortcutsHandler(const ShortcutsHandler&) = delete;
    ShortcutsHandler& operator=(const ShortcutsHandler&) = delete;

private:
    ShortcutsHandler();
    ~ShortcutsHandler();

    ShortcutsModel* m_model = nullptr;
};

} // namespace Marlin
