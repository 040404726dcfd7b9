// What tells a FUSE mount of FAT or exFAT: a device's record of udev's
// database (part 1) and the mount table (part 2), of which any user chooses
// a FUSE mount's source, type and mount point. A property read is the rest
// of its own line and of no other; the mount of the block device 7:5 or of
// the FUSE device 0:77 is FAT only where the table has a FUSE mount.

#include "fuzzsupport.h"
#include "mounting/fatmounts_p.h"

#include <QDir>
#include <QFile>

#include <sys/sysmacros.h>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString folder = Fuzz::scratchFolder();
    static const QByteArray udevData = QFile::encodeName(folder + QStringLiteral("/udev"));
    static const QString table = folder + QStringLiteral("/mountinfo");
    static const bool made = QDir().mkpath(QFile::decodeName(udevData));
    if (!made)
        Fuzz::fail("no scratch folder");
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 2);
    const QByteArray record = parts.value(0);
    const QByteArray mounts = parts.value(1);

    const QByteArray type = FatMountsPrivate::udevProperty(record, "ID_FS_TYPE");
    MARLIN_FUZZ_CHECK(!type.contains('\n'), QString::fromLatin1(type.toHex()));
    if (!type.isEmpty())
        MARLIN_FUZZ_CHECK(QByteArray("\n" + record + "\n").contains(QByteArray("\nE:ID_FS_TYPE=" + type + "\n")),
                          QString::fromLatin1(type.toHex()));

    Fuzz::writeFile(QFile::decodeName(udevData + "/b7:5"), record);
    Fuzz::writeFile(table, mounts);
    const QByteArray path = QFile::encodeName(table);
    for (const dev_t device : {::makedev(7, 5), ::makedev(0, 77)}) {
        if (!FatMountsPrivate::fuseMountIsFat(path.constData(), udevData, device))
            continue;
        // Never a kernel driver's line: those are told by statfs.
        MARLIN_FUZZ_CHECK(mounts.contains(" fuse"), QString::fromLatin1(mounts.toHex()));
    }
    return 0;
}
