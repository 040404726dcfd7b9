#pragma once

#include "marlingui_export.h"

#include <QStatusBar>

#include <memory>

namespace Marlin {

class StatusBarPrivate;

// The window's one status line: the free space of the current folder's file
// system, the folder's item count and the selected count, as the window
// sets them.
class MARLINGUI_EXPORT StatusBar : public QStatusBar
{
    Q_OBJECT
public:
    explicit StatusBar(QWidget* parent = nullptr);
    ~StatusBar() override;

    // Each setter shows the whole line again, with no time-out.
    void setFreeSpaceMessage(const QString& message);
    // A negative count is not shown.
    void setItemCount(int count);
    // Shown only when above 0.
    void setSelectedItemCount(int count);

    QString fullMessage() const;

private:
    void showFullMessage();

    std::unique_ptr<StatusBarPrivate> d;
};

} // namespace Marlin
