#pragma once

#include "marlinvfs_export.h"

#include <QObject>
#include <QVariant>

namespace Marlin {

class JobPrivate;

// Base of the library's asynchronous operations. A job is created, its
// finished() connected, then started; it reports exactly once, with error()
// 0 for success or a small positive code and a translated errorString().
class MARLINVFS_EXPORT Job : public QObject
{
    Q_OBJECT
public:
    explicit Job(QObject* parent = nullptr);
    ~Job() override;

    virtual void start() = 0;
    // Starts the job and returns once it has finished, keeping user input
    // away meanwhile. The job stays readable until the caller's event loop
    // runs again.
    void exec();

    int error() const;
    QString errorString() const;

    QVariant data() const;
    void setData(const QVariant& data);

    bool isDeleteOnFinish() const;
    void setDeleteOnFinish(bool deleteOnFinish);

    void setError(int code, const QString& text);

Q_SIGNALS:
    void finished(Marlin::Job* job);

public Q_SLOTS:
    void finishedOkLater();
    void finishedOk();
    void finishedWithError(int errorCode, QString errorString);

protected:
    Job(JobPrivate& dd, QObject* parent);
    JobPrivate* const d_ptr;

private:
    void finish();
    Q_DISABLE_COPY(Job)
    Q_DECLARE_PRIVATE(Job)
};

} // namespace Marlin

Q_DECLARE_METATYPE(Marlin::Job*)
