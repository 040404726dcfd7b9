#pragma once

// The test's side of the scripted kernel of the SMB watcher service's test
// build (scriptedcifskernel.h): the commands it reads from its FIFO and the
// log it keeps.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace MarlinTest {

class ScriptedKernelControl
{
public:
    ScriptedKernelControl() = default;
    ScriptedKernelControl(const QString& fifo, const QString& log)
        : m_fifo(fifo)
        , m_log(log)
    {
    }

    QString fifo() const { return m_fifo; }
    QString log() const { return m_log; }
    void setLog(const QString& log) { m_log = log; }

    // A change of the folder watched under path.
    static QByteArray event(const QByteArray& path, int action, const QByteArray& name)
    {
        return "event " + path.toHex() + ' ' + QByteArray::number(action) + ' '
            + (name.isEmpty() ? QByteArray("00") : name.toHex()) + '\n';
    }

    // The next read of the watch of path fails.
    static QByteArray failure(const QByteArray& path) { return "fail " + path.toHex() + '\n'; }

    bool write(const QByteArray& lines) const
    {
        QFile fifo(m_fifo);
        return fifo.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
            && fifo.write(lines) == lines.size();
    }

    // Has the kernel log to file from now on; true once it does.
    bool switchLog(const QString& file)
    {
        m_log = file;
        return write("log " + QFile::encodeName(file).toHex() + '\n');
    }

    // How many lines of the log begin with the text.
    int countStarting(const QByteArray& text) const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        for (const QByteArray& line : file.readAll().split('\n'))
            count += line.startsWith(text);
        return count;
    }

    // How many times the log holds the line.
    int count(const QByteArray& line) const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readAll().count(line + '\n');
    }

private:
    QString m_fifo;
    QString m_log;
};

} // namespace MarlinTest
