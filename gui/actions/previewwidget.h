#pragma once

#include "marlingui_export.h"

#include <QWidget>

namespace Marlin {

// The widget of a preview plug-in, shown by the preview panel.
class MARLINGUI_EXPORT PreviewWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewWidget(QWidget* parent = nullptr);
    ~PreviewWidget() override;

    virtual void showFile(const QString& localPath) = 0;
};

} // namespace Marlin
