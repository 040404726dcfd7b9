#pragma once

#include "entrylist.h"
#include "service.h"

#include <QDBusConnection>
#include <QMap>
#include <QPointer>

#include <memory>

namespace Marlin {

class FOpsJob;
class FOpsWidget;
class JobSlot;

// The root object of wren-fops-service: runs the file operations as jobs,
// each with a row in one progress window, and reports every request's
// outcome under the client's stamp with operationFinished. The jobs are
// its children.
class FOpsService : public Service
{
    Q_OBJECT
public:
    explicit FOpsService(QObject* parent = nullptr);
    ~FOpsService() override;

    static QString serviceName();

    // For the jobs: the trash's size as they change it.
    void increaseTrashSize(qulonglong size);
    void decreaseTrashSize(qulonglong size);

    // Registers job under stamp (replacing a job registered before), shows
    // it in row and starts it. The service owns both from here on.
    void startJob(const QString& stamp, FOpsJob* job, JobSlot* row);

    // Null until the first job started.
    FOpsWidget* progressWindow() const;
    int jobCount() const;

    // Ends every job at once: each worker is told to stop and waited for,
    // and the partial files the workers made are removed. The rows stay.
    void stopJobs();

Q_SIGNALS:
    void operationFinished(const QString& stamp, int res, const Marlin::EntryList& entries);

public Q_SLOTS:
    qulonglong actualTrashSize();
    // 0 to 100 for a running job, -1 for a stamp without one.
    int operationProgress(const QString& stamp);
    void releaseOperation(const QString& stamp, int res);
    void releaseOperation(const QString& stamp, int res, const Marlin::EntryList& entries);
    void release() override;

protected:
    bool unloadIsAllowed() override;
    void haltHandler(Core::HaltReason reason) override;

private:
    void jobFinished(const QString& stamp, FOpsJob* job, JobSlot* row);
    void removeRow(JobSlot* row);

    QDBusConnection m_connection;
    // The running jobs by stamp; a stamp started again keeps the later job.
    QMap<QString, FOpsJob*> m_jobs;
    // Every job not yet finished, also one whose stamp was taken over.
    QList<QPointer<FOpsJob>> m_running;
    std::unique_ptr<FOpsWidget> m_progressWindow;
    qulonglong m_trashSize = 0;
};

} // namespace Marlin
