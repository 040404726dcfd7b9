#include "fopsjobview.h"

#include "fopsjob.h"

namespace Marlin {

FOpsJobView::~FOpsJobView() = default;

void FOpsJobView::connect(FOpsJob* job, FOpsJobView* view)
{
    view->setTitle(job->title());
    QObject::connect(job, &FOpsJob::updateLabelText, job,
                     [view](const QString& text) { view->setLabelText(text); });
    QObject::connect(job, &FOpsJob::updateTotal, job, [view](qulonglong total) { view->setTotal(total); });
    QObject::connect(job, &FOpsJob::updateValue, job, [view](qulonglong value) { view->setValue(value); });
    QObject::connect(job, &FOpsJob::progress, job,
                     [view](const QString& text, bool determinate) { view->progress(text, determinate); });
    QObject::connect(job, &FOpsJob::suspended, job, [view] { view->jobSuspended(); });
    QObject::connect(job, &FOpsJob::released, job, [view] { view->jobReleased(); });
    QObject::connect(job, &FOpsJob::question, job, [job, view](const QString& text) {
        view->question(text, job->messageFormat());
    });
    QObject::connect(job, &FOpsJob::error, job, [job, view](const QString& text) {
        view->error(text, job->messageFormat());
    });
    QObject::connect(job, &FOpsJob::fatal, job, [view](const QString& text) { view->fatal(text); });
    QObject::connect(job, &FOpsJob::fatal2, job, [job, view](const QString& text) {
        view->fatal2(text, job->messageFormat());
    });
    QObject::connect(job, &FOpsJob::finished, job, [view] { view->jobFinished(); });
}

} // namespace Marlin
