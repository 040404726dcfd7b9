/*
 * Hands a job's title to its view once, then ties the job's signals to the view's methods, so that
 * the view needs no knowledge of how the job runs. Nothing emitted before the connection is
 * replayed.
 */
#include "fopsjobview.h"

#include "fopsjob.h"

namespace Marlin {

FOpsJobView::~FOpsJobView() = default;

void FOpsJobView::connect(FOpsJob* job, FOpsJobView* view, QObject* context)
{
    // Qt runs a lambda in the thread of its context object, so a signal emitted from another
    // thread would arrive here as a queued call.
    QObject* const c = context ? context : job;
    view->setTitle(job->title());
    QObject::connect(job, &FOpsJob::updateLabelText, c,
                     [view](const QString& text) { view->setLabelText(text); });
    QObject::connect(job, &FOpsJob::updateTotal, c, [view](qulonglong total) { view->setTotal(total); });
    QObject::connect(job, &FOpsJob::updateValue, c, [view](qulonglong value) { view->setValue(value); });
    QObject::connect(job, &FOpsJob::progress, c,
                     [view](const QString& text, bool determinate) { view->progress(text, determinate); });
    QObject::connect(job, &FOpsJob::suspended, c, [view] { view->jobSuspended(); });
    QObject::connect(job, &FOpsJob::released, c, [view] { view->jobReleased(); });
    // The signal carries the text alone; its format is read from the job when the signal is
    // delivered.
    QObject::connect(job, &FOpsJob::question, c, [job, view](const QString& text) {
        view->question(text, job->messageFormat());
    });
    QObject::connect(job, &FOpsJob::error, c, [job, view](const QString& text) {
        view->error(text, job->messageFormat());
    });
    QObject::connect(job, &FOpsJob::fatal, c, [view](const QString& text) { view->fatal(text); });
    QObject::connect(job, &FOpsJob::fatal2, c, [job, view](const QString& text) {
        view->fatal2(text, job->messageFormat());
    });
    QObject::connect(job, &FOpsJob::finished, c, [view] { view->jobFinished(); });
}

} // namespace Marlin
