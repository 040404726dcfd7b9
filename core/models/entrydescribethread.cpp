/*
 * Shows a short text about the entries at once, then lets the worker append one digest per
 * plug-in. describe() ends any earlier run before it changes m_entries, which run() reads without
 * a lock; the mutex guards m_text alone. The relaxation timer starts the worker, and the animation
 * timer repeats the text with dots until the thread has finished.
 */
#include "models/entrydescribethread.h"

#include "runtime/core.h"
#include "models/props.h"
#include "models/textdigestenumerator.h"

#include <QTimer>

namespace Marlin {

EntryDescribeThread::EntryDescribeThread(QObject* parent)
    : Thread(parent)
    , m_relaxationTimer(new QTimer(this))
    , m_animationTimer(new QTimer(this))
{
    m_relaxationTimer->setSingleShot(true);
    connect(m_relaxationTimer, &QTimer::timeout, this, &EntryDescribeThread::relaxationTimeout);
    connect(m_animationTimer, &QTimer::timeout, this, &EntryDescribeThread::animationTimeout);
    connect(this, &QThread::finished, this, &EntryDescribeThread::finished);
    m_digests = Props::ptr()->createTextDigestEnumerator();
}

EntryDescribeThread::~EntryDescribeThread()
{
    stop();
    Props::ptr()->releaseTextDigestEnumerator(m_digests);
}

void EntryDescribeThread::setKeepGoing(bool keepGoing)
{
    __atomic_store_n(&m_keepGoing, keepGoing, __ATOMIC_RELEASE);
}

QString EntryDescribeThread::text() const
{
    QMutexLocker lock(&m_textMutex);
    return m_text;
}

void EntryDescribeThread::describe(const EntryList& entries)
{
    stop();
    m_dots.clear();
    m_entries = entries;
    QString text;
    if (entries.size() > 1) {
        text = tr("%n entry(s)", "", entries.size());
    } else if (entries.size() == 1) {
        const Entry& entry = entries.first();
        text = Props::ptr()->displayedName(entry);
        if (entry.isFile() || entry.isArchiveMountPoint())
            text += QStringLiteral(" (") + Core::dataSizeAsString(qint64(entry.fileSize()))
                + QLatin1Char(')');
    }
    {
        QMutexLocker lock(&m_textMutex);
        m_text = text;
    }
    Q_EMIT descriptionUpdated(text);
    // A folder among the entries delays the worker by a second, and another describe() within it
    // cancels that start; 0 starts it from the event loop.
    m_relaxationTimer->start(entries.hasDir() ? 1000 : 0);
    m_animationTimer->start(100);
}

void EntryDescribeThread::stop()
{
    m_relaxationTimer->stop();
    setKeepGoing(false);
    wait();
}

void EntryDescribeThread::relaxationTimeout()
{
    // Raised before start(), as run() would otherwise find the false left by stop() and ask no
    // plug-in.
    setKeepGoing(true);
    start(QThread::LowestPriority);
}

void EntryDescribeThread::run()
{
    m_digests->setDigestEntries(m_entries);
    const int count = m_digests->pluginCount();
    for (int i = 0; i < count && __atomic_load_n(&m_keepGoing, __ATOMIC_ACQUIRE); ++i) {
        const QString digest = m_digests->digestOfPlugin(i, &m_keepGoing);
        if (digest.isEmpty())
            continue;
        // Locked only once the digest is there, so a slow plug-in does not hold up text() on the
        // owner's thread.
        QMutexLocker lock(&m_textMutex);
        m_text += QStringLiteral(", ") + digest;
    }
}

void EntryDescribeThread::animationTimeout()
{
    m_dots += QLatin1Char('.');
    // With m_maxDots at 7, the eighth tick clears the dots and the row begins again.
    if (m_dots.size() > m_maxDots)
        m_dots.clear();
    Q_EMIT descriptionUpdated(text() + QStringLiteral(", ") + m_dots);
}

void EntryDescribeThread::finished()
{
    m_animationTimer->stop();
    Q_EMIT descriptionUpdated(text());
}

} // namespace Marlin
