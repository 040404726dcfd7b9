/*
 * Keeps a window with one row per running job and sizes it to them: up to three rows the scroll
 * area's minimum height follows theirs, beyond that it stays and the area scrolls. Two single-shot
 * timers put off showing and hiding; the first row added stops a pending hide, and the last one
 * removed stops a pending show. Rows may change height later, which the event filter on the
 * container catches to fit the area again.
 */
#include "fopswidget.h"

#include "jobslot.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Marlin {

namespace {

const int minimumAreaWidth = 600;
const int rowsWithoutScrollBar = 3;

} // namespace

FOpsWidget::FOpsWidget(QWidget* parent) : QWidget(parent)
{
    setWindowIcon(QIcon::fromTheme(QStringLiteral("system-file-manager")));
    setWindowTitle(tr("File operations"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setAlignment(Qt::AlignTop);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setMinimumWidth(minimumAreaWidth);
    layout->addWidget(m_scrollArea);

    m_container = new QWidget(m_scrollArea);
    m_rows = new QVBoxLayout(m_container);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_scrollArea->setWidget(m_container);

    m_waitingLine = new QWidget(this);
    auto* waiting = new QHBoxLayout(m_waitingLine);
    m_waitingLabel = new QLabel(m_waitingLine);
    m_waitingLabel->setTextFormat(Qt::PlainText);
    waiting->addWidget(m_waitingLabel, 1);
    m_waitingCancel = new QPushButton(QIcon::fromTheme(QStringLiteral("dialog-cancel")), tr("Cancel"), m_waitingLine);
    m_waitingCancel->setToolTip(tr("Cancel the operations that have not started"));
    connect(m_waitingCancel, &QPushButton::clicked, this, &FOpsWidget::cancelWaitingRequested);
    waiting->addWidget(m_waitingCancel);
    m_waitingLine->hide();
    layout->addWidget(m_waitingLine);
    // Rows grow after they were added: a message wraps, the figures come.
    m_container->installEventFilter(this);

    m_showTimer.setSingleShot(true);
    m_showTimer.setInterval(500);
    connect(&m_showTimer, &QTimer::timeout, this, &FOpsWidget::aboutToShow);
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(100);
    // hide() sends no close event, so the refusal in closeEvent() does not hold it up.
    connect(&m_hideTimer, &QTimer::timeout, this, &QWidget::hide);

    adjustSize();
}

FOpsWidget::~FOpsWidget() = default;

int FOpsWidget::rowCount() const
{
    return m_rows->count();
}

int FOpsWidget::scrollBarWidth() const
{
    // The size hint is there even while the bar is hidden.
    return m_scrollArea->verticalScrollBar()->sizeHint().width();
}

int FOpsWidget::rowsHeight() const
{
    // Wrapped messages take the height they need at the width they get,
    // which the size hint does not know.
    const int hint = m_container->sizeHint().height();
    if (!m_container->hasHeightForWidth())
        return hint;
    // Before the first layout the viewport may be narrower than the area's minimum; the height for
    // that width would count too many wrapped lines.
    const int width = qMax(m_scrollArea->viewport()->width(), minimumAreaWidth);
    return qMax(hint, m_container->heightForWidth(width));
}

void FOpsWidget::fitRows()
{
    const int count = m_rows->count();
    // With no rows the last height stays until the hide timer fires; from the fourth row on the
    // area must not grow, so that it scrolls.
    if (count > 0 && count <= rowsWithoutScrollBar)
        m_scrollArea->setMinimumHeight(rowsHeight());
}

bool FOpsWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The container's layout has run by the time its filters see this.
    if (watched == m_container && event->type() == QEvent::LayoutRequest)
        fitRows();
    // The base class returns false, so the container still gets the event.
    return QWidget::eventFilter(watched, event);
}

void FOpsWidget::addJobSlot(JobSlot* row)
{
    m_rows->addWidget(row);
    row->show();
    m_container->adjustSize();
    // A burst of jobs shows the window once, half a second after the first.
    if (!m_showTimer.isActive()) {
        m_hideTimer.stop();
        m_showTimer.start();
    }
    if (m_rows->count() > rowsWithoutScrollBar) {
        // From the fourth row on the area is wider by the bar, so that the rows keep their 600
        // pixels.
        m_scrollArea->setMinimumWidth(minimumAreaWidth + scrollBarWidth());
    } else {
        m_scrollArea->setMinimumWidth(minimumAreaWidth);
        m_scrollArea->setMinimumHeight(rowsHeight());
    }
    m_scrollArea->ensureWidgetVisible(row, 50, 50);
}

void FOpsWidget::removeJobSlot(JobSlot* row)
{
    row->hide();
    // This only takes the row out of the layout: it is not deleted and stays a child of the
    // container, which is why it is hidden first.
    m_rows->removeWidget(row);
    m_rows->update();
    if (m_rows->count() == 0 && !m_hideTimer.isActive()) {
        // The window of a job that ended within half a second never shows.
        m_showTimer.stop();
        m_hideTimer.start();
        // Leaves before any resizing, so the empty window keeps its size for the moment until it
        // hides.
        return;
    }
    if (m_rows->count() > rowsWithoutScrollBar) {
        m_scrollArea->setMinimumWidth(minimumAreaWidth + scrollBarWidth());
    } else {
        m_scrollArea->setMinimumWidth(minimumAreaWidth);
        m_container->adjustSize();
        const int height = rowsHeight();
        m_scrollArea->setMinimumHeight(height);
        // A lower minimum shrinks nothing by itself: the area is resized first, then the window
        // around it.
        m_scrollArea->resize(m_scrollArea->width(), height);
        adjustSize();
    }
}

void FOpsWidget::setWaitingCount(int count)
{
    if (count <= 0) {
        m_waitingLine->hide();
        return;
    }
    m_waitingLabel->setText(count == 1 ? tr("1 more operation waits to start")
                                       : tr("%1 more operations wait to start").arg(count));
    m_waitingLine->show();
}

void FOpsWidget::aboutToShow()
{
    // Activating has no effect on a window that is not visible, so showing comes first.
    show();
    activateWindow();
}

void FOpsWidget::closeEvent(QCloseEvent* event)
{
    QMessageBox::warning(this, tr("Warning"), tr("Please, finish all file operations."), QMessageBox::Ok);
    // Without this the window would close once the message is dismissed.
    event->ignore();
}

} // namespace Marlin
