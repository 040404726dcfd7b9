#pragma once

#include "marlingui_export.h"

#include <QMenu>
#include <QPointer>

namespace Marlin {

class FolderWidget;

// "Columns": which property columns a panel's table shows. Filled each
// time it opens; the first column, the name, is never offered.
class MARLINGUI_EXPORT ColumnMenu : public QMenu
{
    Q_OBJECT
public:
    explicit ColumnMenu(QWidget* parent = nullptr);
    ~ColumnMenu() override;

    void setFolderWidget(FolderWidget* widget);
    // Off: the menu stays open while columns are toggled.
    void setCloseOnChange(bool close);

public Q_SLOTS:
    void aboutToShowSlot();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<FolderWidget> m_widget;
    bool m_closeOnChange = true;
};

} // namespace Marlin
