#pragma once

// The terminals that a test offers: the recorder, or another stand-in,
// linked in the folder that installArgvRecorder put first on PATH under the
// names of the terminals wanted, the links of the others removed. Alone, the
// search path is that folder only, so that no terminal of the machine is
// found either; the search path and the recorder's links are put back when
// the object goes.

#include <QByteArray>
#include <QFile>
#include <QStringList>

namespace MarlinTest {

class OfferedTerminals
{
public:
    enum SearchPath { WithSystem, Alone };

    OfferedTerminals(const QString& folder, const QStringList& wanted, SearchPath searchPath,
                     const QString& program = recorder())
        : m_bin(folder + QStringLiteral("/bin")), m_path(qgetenv("PATH"))
    {
        for (const QString& name : names()) {
            const QString link = m_bin + QLatin1Char('/') + name;
            if (QFile::exists(link))
                m_linked << name;
            QFile::remove(link);
            if (wanted.contains(name))
                m_ok = QFile::link(program, link) && m_ok;
        }
        if (searchPath == Alone)
            qputenv("PATH", QFile::encodeName(m_bin));
    }
    ~OfferedTerminals()
    {
        qputenv("PATH", m_path);
        for (const QString& name : names()) {
            const QString link = m_bin + QLatin1Char('/') + name;
            QFile::remove(link);
            if (m_linked.contains(name))
                QFile::link(recorder(), link);
        }
    }
    OfferedTerminals(const OfferedTerminals&) = delete;
    OfferedTerminals& operator=(const OfferedTerminals&) = delete;

    bool isValid() const { return m_ok; }

    static QStringList names() { return {QStringLiteral("wren-term"), QStringLiteral("x-terminal-emulator")}; }

private:
    static QString recorder() { return QStringLiteral(MARLIN_TEST_BINARY_DIR "/tests/common/argvrecorder"); }

    const QString m_bin;
    const QByteArray m_path;
    QStringList m_linked;
    bool m_ok = true;
};

} // namespace MarlinTest
