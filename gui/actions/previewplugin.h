#pragma once

#include "marlingui_export.h"

#include <QObject>
#include <QString>

namespace Marlin {

class PreviewWidget;

// Interface of the preview plug-ins, which show files where the previewer
// program cannot be embedded. A plug-in's metadata IID is
// "kavolinux.marlin.PreviewPlugin"; its root object casts to the interface
// with the version.
class MARLINGUI_EXPORT PreviewPlugin
{
public:
    virtual ~PreviewPlugin();

    virtual PreviewWidget* createPreviewWidget(QWidget* parent) = 0;

    // The file of the first preview plug-in that may be loaded, empty when
    // there is none; looked up once per process.
    static QString pluginPath();
};

} // namespace Marlin

Q_DECLARE_INTERFACE(Marlin::PreviewPlugin, "kavolinux.marlin.PreviewPlugin/1.0")
