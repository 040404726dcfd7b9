#pragma once

#include "marlingui_export.h"

#include <QWidget>

namespace Marlin {

class EntryMatchValidator;

// Base of the widgets that props plug-ins add to the name-filter bar. The
// bar collects matchValidator() of each widget into the model's filter and
// filters again on changed().
class MARLINGUI_EXPORT FilterPluginWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FilterPluginWidget(QWidget* parent = nullptr);
    ~FilterPluginWidget() override;

    // A new validator for the widget's present criteria; the caller owns it.
    virtual EntryMatchValidator* matchValidator() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace Marlin
