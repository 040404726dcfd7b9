#pragma once

#include "marlinvfs_export.h"

#include <QString>

namespace Marlin {

// The parts of an SMB URL, smb://[workgroup;][user@]host[/share[/tail]], as
// the Samba places and the SMB mount job use them. A user name is
// recognised and dropped; nothing is decoded or case-folded.
class MARLINVFS_EXPORT SmbUrl
{
public:
    explicit SmbUrl(const QString& text);

    bool isValid() const { return m_valid; }
    QString workgroup() const { return m_workgroup; }
    QString host() const { return m_host; }
    QString share() const { return m_share; }
    QString tailPath() const { return m_tailPath; }

    // Each setter decides validity from the parts present at that moment.
    void setWorkgroup(const QString& workgroup);
    void setHost(const QString& host);
    void setShare(const QString& share);
    void setTailPath(const QString& tailPath);

    // smb://[workgroup;]host/[share/[tail]]; empty without a host.
    QString toString() const;

private:
    bool m_valid = true;
    QString m_workgroup;
    QString m_host;
    QString m_share;
    QString m_tailPath;
};

} // namespace Marlin
