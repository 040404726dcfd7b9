/*
 * Builds a job's row, shows in it what the job reports and turns clicks on its buttons into
 * request signals. Reports come in through a small view object that hands each call on to the row,
 * and connectJob() ties the request signals to the job. setState() alone decides which buttons
 * show; reports that bring a message set the state first and the text after it. Item labels are
 * held back by a timer, messages are not, and both end in showLabelText(), which also fits the
 * window's height.
 */
#include "jobslot.h"

#include "fopsjob.h"
#include "fopsjobview.h"
#include "jobslotlabel.h"
#include "progresswidget.h"
#include "wreniconlabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace Marlin {

namespace {

// What the engine shows of a job, passed on to its row.
class JobSlotView : public FOpsJobView
{
public:
    explicit JobSlotView(JobSlot* row) : m_row(row) {}

    void setTitle(const QString& text) override { m_row->setTitle(text); }
    // Item labels take the throttled and shortened path, unlike the messages below.
    void setLabelText(const QString& text) override { m_row->setElidedLabelText(text); }
    void setTotal(qulonglong total) override { m_row->setTotal(total); }
    void setValue(qulonglong value) override { m_row->setValue(value); }
    void progress(const QString& text, bool determinate) override { m_row->progress(text, determinate); }
    void jobSuspended() override { m_row->jobSuspended(); }
    void jobReleased() override { m_row->jobReleased(); }
    void question(const QString& text, Qt::TextFormat format) override { m_row->question(text, format); }
    void error(const QString& text, Qt::TextFormat format) override { m_row->error(text, format); }
    void fatal(const QString& text) override { m_row->fatal(text); }
    void fatal2(const QString& text, Qt::TextFormat format) override { m_row->fatal2(text, format); }
    // The service switches the row to finishing once the finish has
    // reached it.
    void jobFinished() override {}

private:
    // Not owned: the row holds this view in m_view, so the row outlives it.
    JobSlot* const m_row;
};

QPushButton* makeButton(const QString& text, QWidget* parent, QHBoxLayout* layout)
{
    auto* button = new QPushButton(text, parent);
    // In a dialog, an auto-default button that has the focus takes Enter, so the focus set in
    // setState() also picks the answer Enter gives.
    button->setAutoDefault(true);
    layout->addWidget(button);
    return button;
}

} // namespace

// The view only stores the pointer here; the job's reports use it from connectJob() on.
JobSlot::JobSlot(const QIcon& icon, QWidget* parent) : QWidget(parent), m_view(new JobSlotView(this))
{
    m_header = new QWidget(this);
    m_header->setAutoFillBackground(true);
    auto* headerLayout = new QHBoxLayout(m_header);
    m_icon = new WrenIconLabel(m_header);
    m_icon->setIcon(icon.isNull() ? QIcon::fromTheme(QStringLiteral("tools-wizard")) : icon);
    headerLayout->addWidget(m_icon);
    m_title = new QLabel(m_header);
    // Titles can hold file names.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_title->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    headerLayout->addWidget(m_title);
    // Taken once icon and title are in the layout; a later title no longer changes the header's
    // height.
    m_header->setFixedHeight(m_header->sizeHint().height());

    m_label = new JobSlotLabel(this);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setWordWrap(true);
    m_label->setMinimumWidth(500);
    m_label->setMinimumHeight(2 * m_label->minimumSizeHint().height());

    m_progress = new ProgressWidget(this);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(4);
    m_yes = makeButton(tr("Yes"), this, buttons);
    m_yes->setFixedWidth(50);
    m_yesAll = makeButton(tr("Yes All"), this, buttons);
    m_yesAll->setMinimumWidth(70);
    m_skip = makeButton(tr("Skip"), this, buttons);
    m_skip->setMinimumWidth(100);
    m_skipAll = makeButton(tr("Skip All"), this, buttons);
    m_skipAll->setMinimumWidth(120);
    m_suspend = makeButton(tr("Suspend"), this, buttons);
    m_suspend->setMinimumWidth(110);
    m_cancel = makeButton(tr("Cancel"), this, buttons);
    m_cancel->setMinimumWidth(80);
    m_cancel->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);

    // The numbers are those of IterationResult::Reply: 1 yes, 2 yes to all, 3 skip, 4 skip all.
    connect(m_yes, &QPushButton::clicked, this, [this] { answer(1); });
    connect(m_yesAll, &QPushButton::clicked, this, [this] { answer(2); });
    connect(m_skip, &QPushButton::clicked, this, [this] { answer(3); });
    connect(m_skipAll, &QPushButton::clicked, this, [this] { answer(4); });
    connect(m_suspend, &QPushButton::clicked, this, &JobSlot::suspendButtonClicked);
    connect(m_cancel, &QPushButton::clicked, this, &JobSlot::cancelButtonClicked);

    m_labelTimer = new QTimer(this);
    m_labelTimer->setInterval(50);
    connect(m_labelTimer, &QTimer::timeout, this, &JobSlot::labelTimeout);

    // These two touch the header, the bar and the buttons, so they come after all of them exist.
    applyHeaderPalette();
    setState(State::Progress);
}

// Defined here because the header only declares FOpsJobView, and unique_ptr needs the whole type
// to delete it.
JobSlot::~JobSlot() = default;

void JobSlot::connectJob(FOpsJob* job)
{
    FOpsJobView::connect(job, m_view.get(), this);
    connect(this, &JobSlot::suspendRequested, job, &FOpsJob::suspend);
    connect(this, &JobSlot::releaseRequested, job, &FOpsJob::release);
    connect(this, &JobSlot::cancelRequested, job, &FOpsJob::cancel);
    connect(this, &JobSlot::reply, job, &FOpsJob::reply);
}

void JobSlot::markFinished()
{
    setState(State::Finishing);
    // Deferred, so that a receiver that removes the row does so after this call has returned. With
    // the row as context, nothing fires if the row is deleted first.
    QTimer::singleShot(0, this, &JobSlot::releaseTimeout);
}

// Besides Cancel, a question shows all four answers, an error the two skips, Fatal2 only Yes, and
// progress only Suspend, if suspendShown. Fatal and Finishing show Cancel alone.
void JobSlot::setState(State state, bool suspendShown)
{
    const bool question = state == State::Question;
    m_progress->setEnabled(state != State::Fatal && state != State::Fatal2);
    m_yes->setVisible(question || state == State::Fatal2);
    m_yesAll->setVisible(question);
    m_skip->setVisible(question || state == State::Error);
    m_skipAll->setVisible(question || state == State::Error);
    m_suspend->setVisible(state == State::Progress && suspendShown);
    m_cancel->setVisible(true);
    m_cancel->setEnabled(state != State::Finishing);
    if (question)
        m_yes->setFocus();
    else if (state == State::Error)
        m_skip->setFocus();
}

void JobSlot::answer(int mode)
{
    // Before the signal: a job that replies at once with its next question sets a new state, which
    // this call would otherwise overwrite.
    setState(State::Progress);
    Q_EMIT reply(QVariant(mode));
}

void JobSlot::setTitle(const QString& text)
{
    m_title->setText(text);
}

void JobSlot::setLabelText(const QString& text, Qt::TextFormat format)
{
    // A message replaces any item label still waiting.
    m_labelPending = false;
    // The timer may still run; unless a new item label arrives, its next tick finds nothing
    // pending and stops it.
    m_pendingLabel.clear();
    showLabelText(text, format);
}

void JobSlot::showLabelText(const QString& text, Qt::TextFormat format)
{
    QWidget* const top = window();
    // Pending layout changes, such as buttons just shown or hidden, are applied first, so that the
    // label is measured at its current width.
    if (QLayout* layout = top->layout())
        layout->activate();
    // Both heights are for the same width, so only the text makes a difference: 34 before and 51
    // after turn a window 300 high into one of 317. A negative height means the label cannot tell,
    // and the window stays as it is.
    const int before = m_label->heightForWidth(m_label->width());
    m_label->setMessage(text, format);
    const int after = m_label->heightForWidth(m_label->width());
    // The window follows the wrapped text, by the difference only, so a
    // size the user chose is kept otherwise.
    if (before >= 0 && after >= 0 && before != after && top != this)
        top->resize(top->width(), top->height() + after - before);
}

// The first label is drawn at once and starts the timer. With labels at 0, 10 and 20 ms, the first
// is drawn, the second is replaced unseen and the third appears at the tick at 50 ms.
void JobSlot::setElidedLabelText(const QString& text)
{
    // Thousands of small files would otherwise spend their time laying
    // out labels nobody can read.
    if (m_labelTimer->isActive()) {
        m_pendingLabel = text;
        m_labelPending = true;
        return;
    }
    showElided(text);
    m_labelTimer->start();
}

void JobSlot::labelTimeout()
{
    // A whole interval without a new label ends the throttling, so the next one is drawn at once
    // again.
    if (!m_labelPending) {
        m_labelTimer->stop();
        return;
    }
    m_labelPending = false;
    showElided(m_pendingLabel);
    m_pendingLabel.clear();
}

// Each line is cut by itself and in its middle, so a long path keeps its beginning and the file
// name at its end, and the number of lines stays the same.
void JobSlot::showElided(const QString& text)
{
    m_label->adjustSize();
    const QFontMetrics metrics = m_label->fontMetrics();
    const int width = m_label->width();
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideMiddle, width);
    showLabelText(lines.join(QLatin1Char('\n')), Qt::PlainText);
}

void JobSlot::setValue(qulonglong value)
{
    m_progress->setValue(value);
}

void JobSlot::setTotal(qulonglong total)
{
    m_progress->setTotal(total);
}

void JobSlot::jobSuspended()
{
    // The flag and the caption follow the job's report, not the click, so the next click asks for
    // the opposite of what the job last reported.
    m_suspended = true;
    m_suspend->setText(tr("Continue"));
}

void JobSlot::jobReleased()
{
    m_suspended = false;
    m_suspend->setText(tr("Suspend"));
}

void JobSlot::question(const QString& text, Qt::TextFormat format)
{
    setState(State::Question);
    setLabelText(text, format);
}

void JobSlot::error(const QString& text, Qt::TextFormat format)
{
    setState(State::Error);
    setLabelText(text, format);
}

void JobSlot::fatal(const QString& text)
{
    setState(State::Fatal);
    setLabelText(text);
}

void JobSlot::fatal2(const QString& text, Qt::TextFormat format)
{
    setState(State::Fatal2);
    setLabelText(text, format);
}

void JobSlot::progress(const QString& text, bool determinate)
{
    QProgressBar* bar = m_progress->bar();
    if (determinate) {
        // Needed again after an indeterminate phase, which leaves the range at 0 to 0.
        bar->setRange(0, 100);
    } else {
        // An empty range makes QProgressBar show a busy indicator; figures left from before would
        // not belong to it.
        bar->setRange(0, 0);
        m_progress->infoLabel()->clear();
    }
    // Suspend is offered only while the progress is determinate.
    setState(State::Progress, determinate);
    setLabelText(text);
}

void JobSlot::suspendButtonClicked()
{
    if (m_suspended)
        Q_EMIT releaseRequested();
    else
        Q_EMIT suspendRequested();
    // Read after the signal: m_suspended changes only in jobSuspended() and jobReleased(), so the
    // bar changes here only if the job has answered within the signal.
    m_progress->setEnabled(!m_suspended);
}

void JobSlot::cancelButtonClicked()
{
    // Off while the signal is out, so that a second click finds it disabled should a receiver run
    // an event loop meanwhile.
    m_cancel->setEnabled(false);
    Q_EMIT cancelRequested();
    m_cancel->setEnabled(true);
}

void JobSlot::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The flag keeps applyHeaderPalette() from being started anew while it sets palettes itself.
    if (event->type() == QEvent::PaletteChange && !m_inPaletteChange)
        applyHeaderPalette();
}

void JobSlot::applyHeaderPalette()
{
    // Starts from the row's palette, not the header's own, so repeated calls do not build on an
    // earlier result. Alpha 128 of 255 lets about half of what lies behind show through.
    QPalette header = palette();
    QColor base = header.color(QPalette::Base);
    base.setAlpha(128);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        header.setBrush(group, m_header->backgroundRole(), QBrush(base));
    m_inPaletteChange = true;
    m_header->setPalette(header);
    m_icon->setPalette(header);
    m_title->setPalette(header);
    m_inPaletteChange = false;
}

} // namespace Marlin
