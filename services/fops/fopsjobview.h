#pragma once

#include <QString>
#include <QtGlobal>

class QObject;

namespace Marlin {

class FOpsJob;

// What a job's progress row shows of it. The job drives the view through
// its signals; the view answers with the job's reply(), suspend(),
// release() and cancel(). Texts are plain unless a format says otherwise.
class FOpsJobView
{
public:
    virtual ~FOpsJobView();

    virtual void setTitle(const QString& text) = 0;
    virtual void setLabelText(const QString& text) = 0;
    virtual void setTotal(qulonglong total) = 0;
    virtual void setValue(qulonglong value) = 0;
    // determinate is false while the job analyses its paths.
    virtual void progress(const QString& text, bool determinate) = 0;
    virtual void jobSuspended() = 0;
    virtual void jobReleased() = 0;
    // Offers Yes, Yes All, Skip, Skip All and Cancel.
    virtual void question(const QString& text, Qt::TextFormat format) = 0;
    // Offers Skip, Skip All and Cancel.
    virtual void error(const QString& text, Qt::TextFormat format) = 0;
    // The analysis failed; the job ends.
    virtual void fatal(const QString& text) = 0;
    // Offers Yes and Cancel.
    virtual void fatal2(const QString& text, Qt::TextFormat format) = 0;
    virtual void jobFinished() = 0;

    // Connects the job's signals to the view; the connections end with
    // context (the job when null), which must not outlive the view.
    static void connect(FOpsJob* job, FOpsJobView* view, QObject* context = nullptr);
};

} // namespace Marlin
