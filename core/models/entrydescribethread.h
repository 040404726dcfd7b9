#pragma once

#include "entrylist.h"
#include "marlincore_export.h"
#include "runtime/thread.h"

#include <QMutex>
#include <QString>

class QTimer;

namespace Marlin {

class TextDigestEnumerator;

// A one-line description of entries for a status line: the count, or the
// one entry's name and size, at once; after a pause the props plug-ins'
// digests, worked out on this thread while dots grow.
class MARLINCORE_EXPORT EntryDescribeThread : public Thread
{
    Q_OBJECT

public:
    explicit EntryDescribeThread(QObject* parent = nullptr);
    // Stops the worker, then gives the digest enumerator back.
    ~EntryDescribeThread() override;

    void describe(const EntryList& entries);
    // Ends the worker after the plug-in it is asking.
    void stop();

Q_SIGNALS:
    void descriptionUpdated(const QString& data);

public Q_SLOTS:
    void finished();
    void relaxationTimeout();
    void animationTimeout();

protected:
    void run() override;

private:
    void setKeepGoing(bool keepGoing);
    QString text() const;

    // Written by the worker while the owner's thread reads it.
    QString m_text;
    mutable QMutex m_textMutex;
    EntryList m_entries;
    // Plug-ins get it as bool*: read and written with atomic operations.
    bool m_keepGoing = false;
    TextDigestEnumerator* m_digests = nullptr;
    QTimer* m_relaxationTimer;
    QTimer* m_animationTimer;
    QString m_dots;
    int m_maxDots = 7;
};

} // namespace Marlin
