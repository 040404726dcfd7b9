#pragma once

#include <QIcon>
#include <QVariant>
#include <QWidget>

#include <memory>

class JobSlotLabel;
class QLabel;
class QPushButton;
class QTimer;
class WrenIconLabel;

namespace Marlin {

class FOpsJob;
class FOpsJobView;
class ProgressWidget;

// One job's row in the progress window: title, a text line or question,
// the bar with its figures and the buttons that suspend, continue, cancel
// and answer. The job drives it through its signals; the row answers with
// the request signals.
class JobSlot : public QWidget
{
    Q_OBJECT
public:
    explicit JobSlot(const QIcon& icon, QWidget* parent = nullptr);
    ~JobSlot() override;

    // Connects the job's signals to this row and the row's requests to the
    // job; the finish stays with the caller.
    void connectJob(FOpsJob* job);

    // The finishing state: nothing left to answer, Cancel disabled;
    // releaseTimeout follows on the next pass of the event loop.
    void markFinished();

    bool isSuspended() const { return m_suspended; }

    // The parts, for the window and for tests.
    QLabel* titleLabel() const { return m_title; }
    JobSlotLabel* textLabel() const { return m_label; }
    ProgressWidget* progressWidget() const { return m_progress; }
    QPushButton* yesButton() const { return m_yes; }
    QPushButton* yesAllButton() const { return m_yesAll; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* skipAllButton() const { return m_skipAll; }
    QPushButton* suspendButton() const { return m_suspend; }
    QPushButton* cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void suspendRequested();
    void releaseRequested();
    void cancelRequested();
    void reply(const QVariant& mode);
    void releaseTimeout();

public Q_SLOTS:
    void setTitle(const QString& text);
    void setLabelText(const QString& text, Qt::TextFormat format = Qt::PlainText);
    void setElidedLabelText(const QString& text);
    void setValue(qulonglong value);
    void setTotal(qulonglong total);
    void jobSuspended();
    void jobReleased();
    // Texts are plain unless the job marks its message rich.
    void question(const QString& text, Qt::TextFormat format = Qt::PlainText);
    void error(const QString& text, Qt::TextFormat format = Qt::PlainText);
    void fatal(const QString& text);
    void fatal2(const QString& text, Qt::TextFormat format = Qt::PlainText);
    void progress(const QString& text, bool determinate);
    void suspendButtonClicked();
    void cancelButtonClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class State { Progress, Question, Error, Fatal, Fatal2, Finishing };
    void setState(State state, bool suspendShown = true);
    void answer(int mode);
    void applyHeaderPalette();
    void showLabelText(const QString& text, Qt::TextFormat format);
    void showElided(const QString& text);
    void labelTimeout();

    QWidget* m_header = nullptr;
    WrenIconLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    JobSlotLabel* m_label = nullptr;
    ProgressWidget* m_progress = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_yesAll = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_skipAll = nullptr;
    QPushButton* m_suspend = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_suspended = false;
    bool m_inPaletteChange = false;
    // The latest item label not drawn yet: a label is drawn at most once
    // per 50 ms, the latest one wins.
    QString m_pendingLabel;
    bool m_labelPending = false;
    QTimer* m_labelTimer = nullptr;
    std::unique_ptr<FOpsJobView> m_view;
};

} // namespace Marlin
