#pragma once

#include "removejob.h"

namespace Marlin {

// The job behind the service's clean-trash request: removes everything the
// trash holds but its first ".directory", dropping each record and its
// share of the cached trash size as the remove job does for trashed items.
class CleanTrashJob : public RemoveJob
{
    Q_OBJECT
public:
    explicit CleanTrashJob(FOpsService* service);

    QString title() const override;
};

} // namespace Marlin
