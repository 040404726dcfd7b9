#pragma once

#include "davsfopsjob.h"

namespace Marlin {

class DavsUploadJobPrivate;

// Uploads local files and folder trees into a WebDAV folder, in the order
// of the list and depth first: MKCOL for folders, PUT for files, COPY for
// files already on the same server. Existing targets are asked about; a
// target that appeared on the server unseen is never replaced unasked.
class DavsUploadJob : public DavsFOpsJob
{
    Q_OBJECT
public:
    DavsUploadJob(const QSharedPointer<Authenticator>& authenticator, QObject* parent);
    ~DavsUploadJob() override;

    // Only before the start.
    void setSources(const EntryList& sources);
    QString title() const override;
    int progressPercent() const override;

protected:
    void prepare() override;
    void doNextIteration() override;
    bool isCountable() const override;
    void applyReply(int mode) override;
    void bytesUploaded(qint64 sent) override;

private:
    Q_DISABLE_COPY(DavsUploadJob)
    DavsUploadJobPrivate* const d;
    friend class DavsUploadJobPrivate;
};

} // namespace Marlin
