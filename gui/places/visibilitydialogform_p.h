#pragma once

#include <QSize>
#include <QString>

class QAbstractItemView;
class QDialog;
class QDialogButtonBox;

namespace Marlin {

// The form the place visibility dialogs share: a label over the view of the
// places, with OK and Cancel below, named as a generated form names them.
// name is the dialog's object name when it has none yet. Returns the
// buttons, for the dialog to connect.
QDialogButtonBox* setUpVisibilityForm(QDialog* dialog, const QString& name, QSize size,
                                      const QString& title, const QString& label,
                                      QAbstractItemView* view);

} // namespace Marlin
