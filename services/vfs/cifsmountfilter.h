#pragma once

#include <QList>
#include <QString>

namespace Marlin {

// Which CIFS mounts of the mount table belong to the user, by the "uid",
// "gid" and "username" options the share was mounted with. The switches
// are the VFS settings' filterCIFSByUid, filterCIFSByUidAndGid and
// filterCIFSByUsername; all off lists every CIFS mount.
class CifsMountFilter
{
public:
    bool byUid = false;
    bool byUidAndGid = false;
    bool byUsername = false;

    uint userId = 0;
    QList<uint> groupIds;
    QString loginName;

    // options: the mount's option text as the table gives it.
    bool lists(const QString& options) const;

    // The text after the first "=" of the first comma-separated part that
    // begins with key and "=" (case-sensitive); empty when none does.
    static QString optionValue(const QString& options, const QString& key);
    // An unsigned decimal number of digits only that fits 32 bits.
    static bool parseNumber(const QString& text, uint* value);
};

} // namespace Marlin
