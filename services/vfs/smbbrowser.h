#pragma once

#include <QObject>

namespace Marlin {

// The SMB network tree of the session: workgroups, hosts and shares, and the
// smbnetfs mount that their local paths lie in.
// Exported at "/SmbBrowser"; it has no D-Bus members yet, so every call
// gets the bus's unknown-method error.
class SmbBrowser : public QObject
{
    Q_OBJECT
public:
    explicit SmbBrowser(QObject* parent);
    ~SmbBrowser() override;
};

} // namespace Marlin
