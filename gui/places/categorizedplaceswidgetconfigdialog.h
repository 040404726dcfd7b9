#pragma once

#include "marlingui_export.h"

#include <QDialog>

#include <memory>

namespace Marlin {

class CategorizedPlacesWidgetConfigDialogPrivate;

// Chooses the categories the categorized places panel shows; OK stores the
// unchecked ones in "hiddenCategories". Exported for the tests only.
class MARLINGUI_EXPORT CategorizedPlacesWidgetConfigDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CategorizedPlacesWidgetConfigDialog(QWidget* parent = nullptr);
    ~CategorizedPlacesWidgetConfigDialog() override;

private:
    void save();

    std::unique_ptr<CategorizedPlacesWidgetConfigDialogPrivate> d;
};

} // namespace Marlin
