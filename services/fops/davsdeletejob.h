#pragma once

#include "davsfopsjob.h"

namespace Marlin {

class DavsDeleteJobPrivate;

// Removes items of a WebDAV folder, one DELETE each, a folder with all it
// holds. Only 204 counts as removed.
class DavsDeleteJob : public DavsFOpsJob
{
    Q_OBJECT
public:
    DavsDeleteJob(const QSharedPointer<Authenticator>& authenticator, QObject* parent);
    ~DavsDeleteJob() override;

    // Only before the start; the entries must lie in the destination.
    void setEntries(const EntryList& entries);
    QString title() const override;
    int progressPercent() const override;

protected:
    void prepare() override;
    void doNextIteration() override;
    bool isCountable() const override;
    void applyReply(int mode) override;

private:
    Q_DISABLE_COPY(DavsDeleteJob)
    DavsDeleteJobPrivate* const d;
};

} // namespace Marlin
