/*
 * Forwards the plug-in lookup to the preview panel's back end.
 */
#include "actions/previewplugin.h"

#include "actions/previewpanel_p.h"

namespace Marlin {

PreviewPlugin::~PreviewPlugin() = default;

QString PreviewPlugin::pluginPath()
{
    return PreviewPanelPrivate::pluginPath();
}

} // namespace Marlin
