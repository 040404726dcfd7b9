#include "progresswidget.h"

#include <KFormat>

#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace Marlin {

namespace {

ProgressWidget::Clock& clock()
{
    static ProgressWidget::Clock instance;
    return instance;
}

} // namespace

void ProgressWidget::setClock(Clock clock_)
{
    clock() = std::move(clock_);
}

qint64 ProgressWidget::now()
{
    const Clock& c = clock();
    return c ? c() : QDateTime::currentMSecsSinceEpoch();
}

ProgressWidget::ProgressWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0);
    layout->addWidget(m_bar);
    m_info = new QLabel(this);
    // Sizes come from the locale's formatter, never from peers, but the
    // label must not guess rich text either way.
    m_info->setTextFormat(Qt::PlainText);
    layout->addWidget(m_info);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &ProgressWidget::updateInfo);
}

ProgressWidget::~ProgressWidget() = default;

void ProgressWidget::setTotal(qulonglong total)
{
    m_total = total;
}

void ProgressWidget::setValue(qulonglong value)
{
    int percent = 0;
    if (m_total > 0) {
        // A file that grew after the analysis must not push the bar past
        // its end.
        const double exact = double(value) * 100.0 / double(m_total);
        percent = exact >= 100.0 ? 100 : int(exact);
    }
    m_bar->setValue(percent);
    m_value = value;
    if (!m_timer.isActive()) {
        clearSamples();
        addSample(value, now());
        m_timer.start();
    }
}

qulonglong ProgressWidget::speed(qint64 at) const
{
    if (m_sampleCount == 0)
        return 0;
    const Sample& oldest = m_samples[m_first];
    if (m_value < oldest.bytes || at <= oldest.time)
        return 0;
    return (m_value - oldest.bytes) * 1000 / qulonglong(at - oldest.time);
}

void ProgressWidget::showInfo(qulonglong speed)
{
    const KFormat format;
    QString remaining;
    if (speed == 0) {
        remaining = tr("unknown");
    } else {
        // A file that grew past its expected size has nothing left to do.
        const qulonglong left = m_value < m_total ? m_total - m_value : 0;
        remaining = format.formatDuration(left * 1000 / speed);
    }
    m_info->setText(tr("%1 of %2, speed %3/s, remained %4")
                        .arg(format.formatByteSize(double(m_value), 1),
                             format.formatByteSize(double(m_total), 1),
                             format.formatByteSize(double(speed), 1), remaining));
}

void ProgressWidget::updateInfo()
{
    const qint64 at = now();
    // A value below the oldest sample (a transfer that started again)
    // would underflow: the measurement starts anew from here.
    if (m_sampleCount > 0 && m_value < m_samples[m_first].bytes)
        clearSamples();
    showInfo(speed(at));
    addSample(m_value, at);
    if (m_value >= m_total)
        m_timer.stop();
}

void ProgressWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::EnabledChange || isEnabled())
        return;
    m_timer.stop();
    clearSamples();
    showInfo(0);
}

void ProgressWidget::clearSamples()
{
    m_first = 0;
    m_sampleCount = 0;
}

void ProgressWidget::addSample(qulonglong bytes, qint64 time)
{
    if (m_sampleCount == maxSamples) {
        m_first = (m_first + 1) % maxSamples;
        --m_sampleCount;
    }
    m_samples[(m_first + m_sampleCount) % maxSamples] = {bytes, time};
    ++m_sampleCount;
}

} // namespace Marlin
