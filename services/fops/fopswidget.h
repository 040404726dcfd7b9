#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Marlin {

class JobSlot;

// The one "File operations" window: a row per running job, and below them
// a line that counts the requests waiting for a job to end before they
// start, with a Cancel for all of them. It shows half a second after a job
// starts and hides a tenth of a second after the last row went, so short
// jobs never show it.
class FOpsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit FOpsWidget(QWidget* parent = nullptr);
    ~FOpsWidget() override;

    QScrollArea* scrollArea() const { return m_scrollArea; }
    QWidget* container() const { return m_container; }
    QTimer* showTimer() { return &m_showTimer; }
    QTimer* hideTimer() { return &m_hideTimer; }
    int rowCount() const;
    // The waiting line: hidden while nothing waits.
    QWidget* waitingLine() const { return m_waitingLine; }
    QLabel* waitingLabel() const { return m_waitingLabel; }
    QPushButton* waitingCancelButton() const { return m_waitingCancel; }

    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    void addJobSlot(Marlin::JobSlot* row);
    void removeJobSlot(Marlin::JobSlot* row);
    void aboutToShow();
    void setWaitingCount(int count);

Q_SIGNALS:
    // The waiting line's Cancel was clicked.
    void cancelWaitingRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int scrollBarWidth() const;
    // The height the rows need at the area's width.
    int rowsHeight() const;
    // Up to the rows shown without a scroll bar, the area follows them.
    void fitRows();

    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_container = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_waitingLine = nullptr;
    QLabel* m_waitingLabel = nullptr;
    QPushButton* m_waitingCancel = nullptr;
    QTimer m_showTimer;
    QTimer m_hideTimer;
};

} // namespace Marlin
