#pragma once

// Runs a job to its end through the service object in the test's process,
// answering its questions and errors.

#include "runtime/fops.h"
#include "fopsjob.h"
#include "fopsservice.h"
#include "fopswidget.h"
#include "iterationresult.h"
#include "jobslot.h"

#include <QEventLoop>
#include <QIcon>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace MarlinTest {

struct ServiceJobRun
{
    bool finished = false;
    QStringList entries;
    QStringList messages;
};

// Answers a question ("question") or an error ("error") of a job with a
// reply; a negative one cancels the job.
using JobAnswerer = std::function<int(const char* kind, const QString& text)>;

inline ServiceJobRun runServiceJob(Marlin::FOpsService* service, Marlin::FOpsJob* job, const JobAnswerer& answerer)
{
    using namespace Marlin;
    static int stamps = 0;
    ServiceJobRun result;
    QObject context;
    const auto answer = [job, &result, &answerer](const char* kind, const QString& text) {
        result.messages << text;
        const int reply = answerer(kind, text);
        QTimer::singleShot(0, job, [job, reply] {
            if (reply < 0)
                job->cancel();
            else
                job->reply(reply);
        });
    };
    QObject::connect(job, &FOpsJob::question, &context, [answer](const QString& text) { answer("question", text); });
    QObject::connect(job, &FOpsJob::error, &context, [answer](const QString& text) { answer("error", text); });
    QObject::connect(job, &FOpsJob::fatal2, &context, [answer](const QString& text) { answer("error", text); });
    const QString stamp = QStringLiteral("job%1").arg(++stamps);
    // An event loop, not qWaitFor: that sleeps between its turns, and every
    // item of a job takes a turn.
    QEventLoop loop;
    QObject::connect(FOps::ptr(), &FOps::operationFinished, &context,
                     [&result, &loop, stamp](const FOpId& id, int, const EntryList& entries) {
                         if (id.stamp() != stamp)
                             return;
                         result.finished = true;
                         for (const Entry& entry : entries)
                             result.entries << entry.path();
                         loop.quit();
                     });
    service->startJob(stamp, job, new JobSlot(QIcon(), service->progressWindow()));
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
}

// Each question, error or notice takes the next reply (Skip when none is
// left).
inline ServiceJobRun runServiceJob(Marlin::FOpsService* service, Marlin::FOpsJob* job, QList<int> replies = {})
{
    return runServiceJob(service, job, [&replies](const char*, const QString&) {
        return replies.isEmpty() ? int(Marlin::IterationResult::ReplySkip) : replies.takeFirst();
    });
}

} // namespace MarlinTest
