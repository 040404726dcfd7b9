#pragma once

#include "marlingui_export.h"

#include <QWidget>

namespace Marlin {

class EntryMatchValidator;

// Base of the search-criteria pages that props plug-ins add to the find
// dialog, one tab each, titled with the page's window title. The search
// takes matchValidator() of every page when it starts.
class MARLINGUI_EXPORT FindPluginWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FindPluginWidget(QWidget* parent = nullptr);
    ~FindPluginWidget() override;

    // A new validator for the page's present criteria; the caller owns it.
    virtual EntryMatchValidator* matchValidator() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace Marlin
