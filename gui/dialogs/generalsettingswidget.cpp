/*
 * Shows the stored trash limit in the inherited number field and writes the edited number back to
 * the settings.
 */
#include "dialogs/generalsettingswidget.h"

#include "runtime/settings.h"

#include <QLineEdit>

namespace Marlin {

namespace {
// Below 2^24 MB the trash job's shift to bytes cannot wrap.
const qint64 maximumTrashMegabytes = 16777216;
} // namespace

GeneralSettingsWidget::GeneralSettingsWidget(QWidget* parent)
    : NumberSettingsWidget(tr("Trash size"), tr("Mb"), 1, maximumTrashMegabytes, parent)
{
    load();
}

void GeneralSettingsWidget::load()
{
    // A stored limit above the maximum is shown as it is, so isAcceptable() stays false until the
    // user lowers the number.
    const unsigned long long size = Settings::ptr()->trashSize();
    if (size > static_cast<unsigned long long>(maximumTrashMegabytes))
        lineEdit()->setText(QString::number(size));
    else
        setLoaded(qint64(size));
}

void GeneralSettingsWidget::save()
{
    Settings::ptr()->setTrashSize(static_cast<unsigned long long>(number()));
    Settings::ptr()->sync();
}

} // namespace Marlin
