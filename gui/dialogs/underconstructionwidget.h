#pragma once

#include <QWidget>

namespace Marlin {

// A placeholder page for a settings tab that is not there yet.
class UnderConstructionWidget : public QWidget
{
    Q_OBJECT
public:
    explicit UnderConstructionWidget(QWidget* parent);
};

} // namespace Marlin
