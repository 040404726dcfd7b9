/*
 * Builds a captioned number field and judges its text only on request: a text change emits
 * acceptableChanged without a verdict, and the listener asks isAcceptable. A subclass fills the
 * field through setLoaded, which also keeps the text that isUntouched compares with.
 */
#include "dialogs/numbersettingswidget_p.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace Marlin {

NumberSettingsWidget::NumberSettingsWidget(const QString& caption, const QString& unit,
                                           qint64 minimum, qint64 maximum, QWidget* parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_label = new QLabel(caption + QStringLiteral(" (") + unit + QStringLiteral(") :"), this);
    m_label->setTextFormat(Qt::PlainText);
    m_edit = new QLineEdit(this);
    m_edit->setFixedWidth(70);
    m_edit->setAlignment(Qt::AlignCenter);
    // Digits only: a text that is no number would otherwise store 0, and a
    // sign would wrap the unsigned trash limit.
    m_edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,12}")), m_edit));
    m_edit->setToolTip(tr("%1 to %2").arg(minimum).arg(maximum));
    row->addWidget(m_label);
    row->addStretch();
    row->addWidget(m_edit);
    layout->addLayout(row);
    layout->addStretch();
    connect(m_edit, &QLineEdit::textChanged, this, &NumberSettingsWidget::acceptableChanged);
}

bool NumberSettingsWidget::isAcceptable() const
{
    // An empty field passes the validator but fails the conversion here. Twelve digits fit a
    // qint64, so for typed digits only the range check can refuse a number.
    bool ok = false;
    const qint64 value = m_edit->text().toLongLong(&ok);
    return ok && value >= m_minimum && value <= m_maximum;
}

qint64 NumberSettingsWidget::number() const
{
    return m_edit->text().toLongLong();
}

void NumberSettingsWidget::setLoaded(qint64 number)
{
    m_loaded = QString::number(number);
    m_edit->setText(m_loaded);
}

bool NumberSettingsWidget::isUntouched() const
{
    // Compares text, not value: after 7 was loaded, 007 counts as touched.
    return m_edit->text() == m_loaded;
}

} // namespace Marlin
