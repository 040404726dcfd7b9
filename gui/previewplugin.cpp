/*
 * Answers the plugin path question with the path that PreviewPanelPrivate gives.
 */
#include "previewplugin.h"

#include "previewpanel_p.h"

namespace Marlin {

PreviewPlugin::~PreviewPlugin() = default;

QString PreviewPlugin::pluginPath()
{
    return PreviewPanelPrivate::pluginPath();
}

} // namespace Marlin
