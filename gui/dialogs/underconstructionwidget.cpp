/*
 * Shows one translated line of text, kept at the top of the page by the stretch below it.
 */
#include "dialogs/underconstructionwidget.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Marlin {

UnderConstructionWidget::UnderConstructionWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("This part is under construction now, sorry..."), this));
    layout->addStretch();
}

} // namespace Marlin
