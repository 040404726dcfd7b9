#pragma once

#include "marlingui_export.h"

#include <QDialog>

#include <memory>

namespace Marlin {

class TreeConfigDialogPrivate;

// Chooses the places the folder trees show; OK stores the unchecked ones
// in "hiddenTreeItems". Exported for the tests only.
class MARLINGUI_EXPORT TreeConfigDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TreeConfigDialog(QWidget* parent = nullptr);
    ~TreeConfigDialog() override;

private:
    std::unique_ptr<TreeConfigDialogPrivate> d;
};

} // namespace Marlin
