#pragma once

#include "marlingui_export.h"

#include <QWidget>

#include <memory>

namespace Marlin {

class Entry;
class PreviewPanelPrivate;

// A preview of the selected file beside the panels, half a second after the
// selection settles: on X11 the window of the platform's previewer program,
// elsewhere the widget of a preview plug-in.
class MARLINGUI_EXPORT PreviewPanel : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewPanel(QWidget* parent = nullptr);
    ~PreviewPanel() override;

    void setEntry(const Entry& entry);
    // Whether this system has a previewer program or a preview plug-in.
    static bool canShowPreview();

private:
    friend class PreviewPanelPrivate;
    std::unique_ptr<PreviewPanelPrivate> d;
};

} // namespace Marlin
