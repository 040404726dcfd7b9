/*
 * Fills a dialog from top to bottom with a label, the given view and OK and Cancel buttons, and
 * hands the buttons back unconnected.
 */
#include "places/visibilitydialogform_p.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace Marlin {

QDialogButtonBox* setUpVisibilityForm(QDialog* dialog, const QString& name, QSize size,
                                      const QString& title, const QString& label,
                                      QAbstractItemView* view)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(name);
    dialog->resize(size);
    dialog->setWindowTitle(title);
    // Installs itself as the dialog's layout, so the dialog must not have one yet.
    auto* layout = new QVBoxLayout(dialog);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto* text = new QLabel(label, dialog);
    text->setObjectName(QStringLiteral("label"));
    layout->addWidget(text);
    // Adding the view makes it a child of the dialog, which then deletes it.
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->setObjectName(QStringLiteral("buttonBox"));
    buttons->setOrientation(Qt::Horizontal);
    buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    return buttons;
}

} // namespace Marlin
