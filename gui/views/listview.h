#pragma once

#include "views/listandiconview.h"

namespace Marlin {

// Small icons in columns that flow from top to bottom and scroll sideways;
// the vertical wheel scrolls them sideways too.
class MARLINGUI_EXPORT ListView : public ListAndIconView
{
    Q_OBJECT
public:
    ListView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~ListView() override;
};

} // namespace Marlin
