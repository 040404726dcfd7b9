#pragma once

// A job whose items report what a script says, and a progress row that
// records what the job shows and answers as scripted. Both write into one
// event log, so that a test sees the order of everything.

#include "fopsjob.h"
#include "fopsjobview.h"
#include "fopsthread.h"
#include "iterationresult.h"

#include <QAtomicInt>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QSemaphore>
#include <QStringList>
#include <QVariant>

namespace MarlinTest {

struct ScriptStep
{
    int caseId = 0;
    int caseType = 0;
    QString message;
    // Reported by a worker thread instead of on the job's thread.
    bool worker = false;
    // Bytes the worker reports as copied.
    qulonglong bytes = 0;
    // The worker waits for its gate even when asked to stop, as a read of
    // a dead mount does.
    bool ignoreStop = false;
};

// A worker that waits at its gate until the test opens it or the job asks
// it to stop, then leaves its step's result; cut short, it leaves the
// incomplete-file result as a copy would.
class ScriptedThread : public Marlin::FOpsThread
{
    Q_OBJECT
public:
    ScriptedThread(const ScriptStep& step, QSemaphore* gate, int yesMask, int skipMask,
                   QAtomicInt* destroyed, QAtomicInt* started = nullptr)
        : FOpsThread(yesMask, skipMask)
        , m_step(step)
        , m_gate(gate)
        , m_destroyed(destroyed)
        , m_started(started)
    {
    }
    ~ScriptedThread() override
    {
        if (m_destroyed)
            m_destroyed->ref();
    }

protected:
    void run() override
    {
        if (m_started)
            m_started->ref();
        while (m_gate && !m_gate->tryAcquire(1, 10)) {
            if (stopRequested() && !m_step.ignoreStop)
                break;
        }
        checkSuspend();
        if (stopRequested()) {
            setResult({Marlin::IterationResult::CaseIncompleteFile, QStringLiteral("cut"),
                       Marlin::IterationResult::CaseTypeFatal});
            return;
        }
        if (m_step.bytes > 0)
            addProcessed(m_step.bytes);
        if (m_step.caseId != 0)
            setResult({m_step.caseId, m_step.message, m_step.caseType});
    }

private:
    const ScriptStep m_step;
    QSemaphore* const m_gate;
    QAtomicInt* const m_destroyed;
    QAtomicInt* const m_started;
};

class ScriptedJob : public Marlin::FOpsJob
{
    Q_OBJECT
public:
    ScriptedJob(const QString& root, QStringList* log)
        : m_root(root)
        , m_log(log)
    {
    }

    QHash<QString, QList<ScriptStep>> script;
    // Folder pairs named here are skipped as when their target existed.
    QStringList skipFolders;
    // Worker steps wait at this gate when it is set.
    QSemaphore* gate = nullptr;
    // The job is suspended when this item has finished.
    QString suspendAfter;
    // Count the workers destroyed and those that started.
    QAtomicInt* workersDestroyed = nullptr;
    QAtomicInt* workersStarted = nullptr;
    // Every item that is not a folder runs on a worker, and consecutive
    // ones run in batches on the item thread.
    bool batched = false;

    void startWith(const Marlin::EntryList& sources, const Marlin::Entry& destination)
    {
        Q_EMIT progress(QStringLiteral("Preparing"), false);
        analyse(sources, destination, Marlin::PathAnalyzer::CopyMode);
    }
    void startEmpty() { start(); }

    using FOpsJob::addFolderMode;
    using FOpsJob::markForRemoval;
    using FOpsJob::setKeptFoldersReported;

    QString name(const Marlin::PathAnalyzerPair& pair) const
    {
        const QString path = pair.sourceLocalPath();
        return path.startsWith(m_root + QLatin1Char('/')) ? path.mid(m_root.size() + 1) : path;
    }

protected:
    void processPair(const Marlin::PathAnalyzerPair& pair, int yesMask, int skipMask) override
    {
        const QString item = name(pair);
        m_log->append(QStringLiteral("process %1 %2 %3").arg(item).arg(yesMask).arg(skipMask));
        if (yesMask & Marlin::IterationResult::CaseIncompleteFile) {
            discardIncompleteFile();
            cancel();
            return;
        }
        if (skipFolders.contains(item)) {
            addSkippedFolder(pair.source());
            Q_EMIT requestIterationFinish(Marlin::IterationResult::CaseFolderSkipped, 0, QString());
            return;
        }
        QList<ScriptStep>& steps = script[item];
        const ScriptStep step = steps.isEmpty() ? ScriptStep() : steps.takeFirst();
        if (step.worker || batched)
            startThread(new ScriptedThread(step, gate, yesMask, skipMask, workersDestroyed, workersStarted));
        else
            Q_EMIT requestIterationFinish(step.caseId, step.caseType, step.message);
    }
    void pairFinished(const Marlin::PathAnalyzerPair& pair, bool success) override
    {
        m_log->append(QStringLiteral("pairFinished %1 %2").arg(name(pair)).arg(int(success)));
        if (name(pair) == suspendAfter)
            suspend();
    }
    void afterFinish() override { m_log->append(QStringLiteral("afterFinish")); }
    Marlin::FOpsThread* batchWorker(const Marlin::PathAnalyzerPair& pair, int yesMask, int skipMask) override
    {
        const QString item = name(pair);
        if (!batched || pair.source().isDir() || skipFolders.contains(item))
            return nullptr;
        // The step is taken when the pair has its turn: a worker that does
        // not get to run leaves it for the pair's next attempt.
        return new ScriptedThread(script.value(item).value(0), gate, yesMask, skipMask, workersDestroyed,
                                  workersStarted);
    }
    void batchPairStarted(const Marlin::PathAnalyzerPair& pair, int yesMask, int skipMask) override
    {
        const QString item = name(pair);
        m_log->append(QStringLiteral("process %1 %2 %3").arg(item).arg(yesMask).arg(skipMask));
        QList<ScriptStep>& steps = script[item];
        if (!steps.isEmpty())
            steps.removeFirst();
    }

private:
    const QString m_root;
    QStringList* const m_log;
};

// Records what a row would show; answers questions, errors and notices
// with the scripted replies, later, as a user would.
class ScriptedView : public Marlin::FOpsJobView
{
public:
    ScriptedView(Marlin::FOpsJob* job, QStringList* log)
        : m_job(job)
        , m_log(log)
    {
        connect(job, this);
    }

    // Each answer is a list of replies sent one after another.
    QList<QVariantList> answers;
    QList<Qt::TextFormat> formats;
    QStringList labels;
    QList<qulonglong> values;

    void setTitle(const QString&) override {}
    void setLabelText(const QString& text) override { labels.append(text); }
    void setTotal(qulonglong total) override { m_log->append(QStringLiteral("total %1").arg(total)); }
    void setValue(qulonglong value) override { values.append(value); }
    void progress(const QString& text, bool determinate) override
    {
        m_log->append(QStringLiteral("progress %1 %2").arg(text).arg(int(determinate)));
    }
    void jobSuspended() override { m_log->append(QStringLiteral("suspended")); }
    void jobReleased() override { m_log->append(QStringLiteral("released")); }
    void question(const QString& text, Qt::TextFormat format) override { shown(QStringLiteral("question"), text, format); }
    void error(const QString& text, Qt::TextFormat format) override { shown(QStringLiteral("error"), text, format); }
    void fatal(const QString& text) override { m_log->append(QStringLiteral("fatal ") + text); }
    void fatal2(const QString& text, Qt::TextFormat format) override { shown(QStringLiteral("fatal2"), text, format); }
    void jobFinished() override { m_log->append(QStringLiteral("finished")); }

private:
    void shown(const QString& kind, const QString& text, Qt::TextFormat format)
    {
        m_log->append(kind + QLatin1Char(' ') + text);
        formats.append(format);
        if (answers.isEmpty())
            return;
        const QVariantList replies = answers.takeFirst();
        for (const QVariant& mode : replies) {
            QStringList* log = m_log;
            Marlin::FOpsJob* job = m_job;
            QMetaObject::invokeMethod(
                job,
                [job, log, mode] {
                    log->append(QStringLiteral("reply %1").arg(mode.toInt()));
                    job->reply(mode);
                },
                Qt::QueuedConnection);
        }
    }

    Marlin::FOpsJob* const m_job;
    QStringList* const m_log;
};

} // namespace MarlinTest
