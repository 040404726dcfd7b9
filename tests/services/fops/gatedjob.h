#pragma once

// A job of the scripted engine that copies its items only when the test
// opens its gate, one item per opening, so that it ends when told.

#include "scriptedjob.h"

#include "vfs.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>

namespace MarlinTest {

class GatedJob : public ScriptedJob
{
    Q_OBJECT
public:
    // Items are the names of files under root, copied into root/out.
    GatedJob(const QString& root, const QStringList& items, QStringList* log)
        : ScriptedJob(root, log), m_root(root), m_items(items)
    {
        gate = &m_gate;
        for (const QString& item : items) {
            ScriptStep copy;
            copy.worker = true;
            copy.bytes = qulonglong(QFileInfo(root + QLatin1Char('/') + item).size());
            script[item].append(copy);
        }
    }

    QString title() const override { return QStringLiteral("Gated job"); }
    // Lets the next item through.
    void open(int items = 1) { m_gate.release(items); }

    void start() override
    {
        Marlin::EntryList sources;
        for (const QString& item : qAsConst(m_items))
            sources.append(Marlin::VFS::ptr()->entry(m_root + QLatin1Char('/') + item));
        QDir(m_root).mkpath(QStringLiteral("out"));
        startWith(sources, Marlin::VFS::ptr()->entry(m_root + QStringLiteral("/out")));
    }

private:
    const QString m_root;
    const QStringList m_items;
    QSemaphore m_gate;
};

inline bool writeBytes(const QString& path, int size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size;
}

} // namespace MarlinTest
