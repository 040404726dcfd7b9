/*
 * Holds the process-wide modality as an int and casts it back to Qt::WindowModality when a dialog
 * is constructed or the default is asked for.
 */
#include "actions/dialog.h"

namespace Marlin {

int Dialog::defaultModality = Qt::WindowModal;

Dialog::Dialog(QWidget* parent)
    : QDialog(parent, Qt::WindowFlags())
{
    setWindowModality(Qt::WindowModality(defaultModality));
}

Dialog::~Dialog() = default;

Qt::WindowModality Dialog::defaultWindowModality()
{
    return Qt::WindowModality(defaultModality);
}

void Dialog::setDefaultWindowModality(Qt::WindowModality modality)
{
    defaultModality = modality;
}

} // namespace Marlin
