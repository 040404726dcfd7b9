#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;

namespace Marlin {

// The bar and the transfer figures of one job row. The figures are worked
// out once a second from the bytes moved in the last ten seconds or less;
// between updates only the bar moves.
class ProgressWidget : public QWidget
{
    Q_OBJECT
public:
    // Milliseconds since the epoch. Tests install their own clock; an
    // empty function restores the system clock.
    using Clock = std::function<qint64()>;
    static void setClock(Clock clock);
    static qint64 now();

    explicit ProgressWidget(QWidget* parent = nullptr);
    ~ProgressWidget() override;

    struct Sample
    {
        qulonglong bytes;
        qint64 time;
    };
    static constexpr int maxSamples = 10;

    QProgressBar* bar() const { return m_bar; }
    QLabel* infoLabel() const { return m_info; }
    QTimer* updateTimer() { return &m_timer; }

    qulonglong total() const { return m_total; }
    qulonglong value() const { return m_value; }
    void setTotal(qulonglong total);
    void setValue(qulonglong value);
    int sampleCount() const { return m_sampleCount; }

public Q_SLOTS:
    void updateInfo();

protected:
    void changeEvent(QEvent* event) override;

private:
    // Bytes per second over the samples held; 0 without samples.
    qulonglong speed(qint64 at) const;
    void showInfo(qulonglong speed);
    void clearSamples();
    void addSample(qulonglong bytes, qint64 time);

    QProgressBar* m_bar = nullptr;
    QLabel* m_info = nullptr;
    QTimer m_timer;
    qulonglong m_total = 0;
    qulonglong m_value = 0;
    // A ring of samples kept inside the widget: no allocation per update.
    Sample m_samples[maxSamples] = {};
    int m_first = 0;
    int m_sampleCount = 0;
};

} // namespace Marlin
