/*
 * Turns a three-bit rights value into three check boxes and back. The boxes themselves hold the
 * value, so value() reads them afresh, while the mask is kept here and passed on to each box for
 * its drawing. The changed signal hangs on clicks alone, so setting the value in code stays
 * silent.
 */
#include "dialogs/permsetwidget.h"

#include "dialogs/permcheckbox.h"

#include <wrendpiscaled.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>

namespace Marlin {

PermsetWidget::PermsetWidget(ViewMode mode, QWidget* parent, int value)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);

    m_read = new PermCheckBox(this);
    m_write = new PermCheckBox(this);
    m_execute = new PermCheckBox(this);
    const struct
    {
        PermCheckBox* box;
        QString text;
        const char* icon;
    } boxes[] = {
        {m_read, tr("Read"), "document-open"},
        {m_write, tr("Write"), "document-save"},
        {m_execute, tr("Execute"), "system-run"},
    };
    for (const auto& b : boxes) {
        if (mode == TextMode) {
            b.box->setText(b.text);
        } else if (mode == PixmapMode) {
            b.box->setIcon(QIcon::fromTheme(QLatin1String(b.icon)));
            b.box->setToolTip(b.text);
        }
        layout->addWidget(b.box);
    }
    setValue(value);

    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::clicked, this, &PermsetWidget::changed);

    setMinimumSize(minimumSizeHint());
}

int PermsetWidget::value() const
{
    // Read and execute checked give 4 | 1 = 5, and setValue(5) checks the same two boxes.
    return (m_read->isChecked() ? 4 : 0) | (m_write->isChecked() ? 2 : 0)
           | (m_execute->isChecked() ? 1 : 0);
}

void PermsetWidget::setValue(int value)
{
    m_read->setChecked(value & 4);
    m_write->setChecked(value & 2);
    m_execute->setChecked(value & 1);
}

void PermsetWidget::setMask(int mask)
{
    // Returning early is right even on the first call: m_mask starts at 7 and each box starts
    // inside the mask.
    if (mask == m_mask)
        return;
    m_mask = mask;
    m_read->setInMask(mask & 4);
    m_write->setInMask(mask & 2);
    m_execute->setInMask(mask & 1);
}

int PermsetWidget::minimumSizeForPixmapMode()
{
    const int indicator = QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
    // Cut to whole pixels only after the multiplication: an indicator of 20 with 26.0 left
    // unscaled gives (20 + 26) * 3 = 138.
    return int((indicator + wrenDpiScaled(26.0)) * 3.0);
}

} // namespace Marlin
