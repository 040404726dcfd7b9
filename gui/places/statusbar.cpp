/*
 * Builds one status line from three stored parts: free space, item count and selected count. The
 * line is put together afresh from what is stored, so the order of the setter calls does not
 * matter.
 */
#include "places/statusbar.h"

namespace Marlin {

namespace {

const QLatin1String gap("      ");

} // namespace

class StatusBarPrivate
{
public:
    QString freeSpaceMessage;
    // -1 stands for a count not set yet. A count of 0 items is shown, 0 selected is not.
    int itemCount = -1;
    int selectedItemCount = -1;
};

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent), d(std::make_unique<StatusBarPrivate>())
{
    setSizeGripEnabled(false);
}

StatusBar::~StatusBar() = default;

void StatusBar::setFreeSpaceMessage(const QString& message)
{
    d->freeSpaceMessage = message;
    showFullMessage();
}

void StatusBar::setItemCount(int count)
{
    d->itemCount = count;
    showFullMessage();
}

void StatusBar::setSelectedItemCount(int count)
{
    d->selectedItemCount = count;
    showFullMessage();
}

QString StatusBar::fullMessage() const
{
    // With "10 GB free", 3 items and 1 selected, the untranslated line reads "10 GB free", "3
    // item(s)", "1 selected", with a gap between neighbours.
    QString message = d->freeSpaceMessage;
    if (d->itemCount >= 0) {
        if (!message.isEmpty())
            message += gap;
        message += tr("%n item(s)", nullptr, d->itemCount);
    }
    // The selection keeps its place at the end, even alone on the line.
    if (d->selectedItemCount > 0)
        message += gap + tr("%n selected", nullptr, d->selectedItemCount);
    return message;
}

void StatusBar::showFullMessage()
{
    showMessage(fullMessage());
}

} // namespace Marlin
