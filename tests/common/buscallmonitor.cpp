/*
 * Runs dbus-monitor as a child process and turns its text output into a list of method calls.
 * start() must succeed first; sync() then makes a marker call and keeps reading until that marker
 * shows up in the output. callsBetween() looks only at calls already read, so a sync() has to come
 * before it.
 */
#include "buscallmonitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

namespace MarlinTest {

namespace {

const int waitTime = 20000;

QString field(const QString& line, const QString& name)
{
    // The name must follow a space or the line's start, and the value ends at a space or
    // semicolon: from "path=/a; member=B", path gives "/a". An absent field gives an empty string.
    const QRegularExpression expression(QStringLiteral("(?:^| )") + name + QStringLiteral("=([^ ;]*)"));
    return expression.match(line).captured(1);
}

} // namespace

BusCallMonitor::BusCallMonitor() = default;

BusCallMonitor::~BusCallMonitor()
{
    stop();
}

bool BusCallMonitor::start()
{
    m_process.reset(new QProcess);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QStringLiteral("dbus-monitor"), {QStringLiteral("--session"), QStringLiteral("type='method_call'")});
    if (!m_process->waitForStarted(waitTime))
        return false;
    // The monitor listens once it sees calls; until then markers are lost.
    const QDeadlineTimer deadline(waitTime);
    for (int i = 0; !deadline.hasExpired(); ++i) {
        // A fresh name for each try; the reply does not matter, only that the call passes over the
        // bus.
        const QString marker = QStringLiteral("marlin.test.monitorready") + QString::number(i);
        QDBusConnection::sessionBus().interface()->isServiceRegistered(marker);
        m_process->waitForReadyRead(100);
        read();
        if (seen(marker))
            return true;
    }
    return false;
}

bool BusCallMonitor::sync(const QString& marker)
{
    QDBusConnection::sessionBus().interface()->isServiceRegistered(marker);
    const QDeadlineTimer deadline(waitTime);
    while (!deadline.hasExpired()) {
        read();
        if (seen(marker))
            return true;
        m_process->waitForReadyRead(100);
    }
    return false;
}

void BusCallMonitor::read()
{
    m_pending += m_process->readAllStandardOutput();
    for (;;) {
        // Output comes in arbitrary pieces, so an unfinished line stays in m_pending until its
        // newline arrives.
        const int end = m_pending.indexOf('\n');
        if (end < 0)
            return;
        const QString line = QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
        if (line.startsWith(QLatin1String("method call "))) {
            Call call;
            call.sender = field(line, QStringLiteral("sender"));
            call.destination = field(line, QStringLiteral("destination"));
            call.path = field(line, QStringLiteral("path"));
            call.interface = field(line, QStringLiteral("interface"));
            call.member = field(line, QStringLiteral("member"));
            m_calls.append(call);
        } else if (!m_calls.isEmpty() && m_calls.last().firstString.isNull()
                   && line.startsWith(QLatin1String("   string \"")) && line.endsWith(QLatin1Char('"'))) {
            // There are 11 characters before the text and one quote after it: a line of 15 holds a
            // string of 3.
            m_calls.last().firstString = line.mid(11, line.size() - 12);
        }
    }
}

bool BusCallMonitor::seen(const QString& marker) const
{
    for (const Call& call : m_calls) {
        if (call.member == QLatin1String("NameHasOwner") && call.firstString == marker)
            return true;
    }
    return false;
}

QList<BusCallMonitor::Call> BusCallMonitor::callsBetween(const QString& sender, const QString& begin,
                                                         const QString& end) const
{
    QList<Call> calls;
    bool inside = false;
    for (const Call& call : m_calls) {
        // Another client may use the same marker names, so calls from others are skipped first.
        if (call.sender != sender)
            continue;
        const bool marker = call.member == QLatin1String("NameHasOwner");
        if (marker && call.firstString == begin) {
            inside = true;
        } else if (marker && call.firstString == end) {
            return calls;
        } else if (inside) {
            calls.append(call);
        }
    }
    // Reached when end was not seen: the result is the calls since begin so far, or none if begin
    // is missing too.
    return calls;
}

void BusCallMonitor::stop()
{
    if (!m_process)
        return;
    m_process->terminate();
    // The monitor gets five seconds to end by itself, then it is killed and waited for before the
    // QProcess is deleted.
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

} // namespace MarlinTest
