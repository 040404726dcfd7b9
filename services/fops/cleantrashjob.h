#pragma once

#include "removejob.h"

namespace Marlin {

// The job behind the service's clean-trash request: removes everything the
// trash holds but its first ".directory", dropping each record and its
// share of the cached trash size as the remove job does for trashed items;
// then the records left without their object, and the cached sizes of
// folders gone.
class CleanTrashJob : public RemoveJob
{
    Q_OBJECT
public:
    explicit CleanTrashJob(FOpsService* service);

    QString title() const override;

protected:
    void afterFinish() override;

private:
    CleanTrashJob(qint64 listed, FOpsService* service);

    // When the trash was listed, in ns since the epoch: a record written
    // since then may be another program's whose object is on its way.
    const qint64 m_listed;
};

} // namespace Marlin
