#pragma once

#include "marlingui_export.h"

#include <QDialog>

namespace Marlin {

// Base of the file manager's dialogs, also of the services' dialogs: each
// new dialog takes the process-wide default window modality, which a host
// program may change before it creates dialogs.
class MARLINGUI_EXPORT Dialog : public QDialog
{
    Q_OBJECT
public:
    explicit Dialog(QWidget* parent = nullptr);
    ~Dialog() override;

    static Qt::WindowModality defaultWindowModality();
    // For dialogs created afterwards; existing ones keep theirs.
    static void setDefaultWindowModality(Qt::WindowModality modality);

    // A Qt::WindowModality value; window-modal until changed. For the GUI
    // thread only.
    static int defaultModality;
};

} // namespace Marlin
