#pragma once

#include "davsfopsjob.h"
#include "entry.h"

namespace Marlin {

// Creates one folder on a WebDAV server with MKCOL; it has worked when the
// server says 201 and the folder shows on the local mount.
class DavsMkDirJob : public DavsFOpsJob
{
    Q_OBJECT
public:
    DavsMkDirJob(const QSharedPointer<Authenticator>& authenticator, QObject* parent);

    // Only before the start: the folder by its path and its local path.
    void setNewFolder(const Entry& folder);
    QString title() const override;

protected:
    void doNextIteration() override;

private:
    Entry m_newFolder;
};

} // namespace Marlin
