#pragma once

#include "marlincore_export.h"

#include <QWidget>

namespace Marlin {

// Base of a props plug-in's page in the properties dialog. The page emits
// changed() whenever the user edits it; on OK the dialog calls apply() on
// every page that did, and a page that returns true counts as applied.
class MARLINCORE_EXPORT PropsPluginWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PropsPluginWidget(QWidget* parent = nullptr);
    ~PropsPluginWidget() override;

Q_SIGNALS:
    void changed();

public Q_SLOTS:
    virtual bool apply() = 0;
};

} // namespace Marlin
