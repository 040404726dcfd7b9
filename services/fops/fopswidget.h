#pragma once

#include <QTimer>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace Marlin {

class JobSlot;

// The one "File operations" window: a row per running job. It shows half
// a second after a job starts and hides a tenth of a second after the last
// row went, so short jobs never show it.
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

    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    void addJobSlot(Marlin::JobSlot* row);
    void removeJobSlot(Marlin::JobSlot* row);
    void aboutToShow();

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
    QTimer m_showTimer;
    QTimer m_hideTimer;
};

} // namespace Marlin
