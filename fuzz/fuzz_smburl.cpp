// SMB URLs from place records, browser answers and the user: parsing, the
// getters, the setters and building never fail. The parts keep their
// stored-URL rules, so nothing is asserted about them beyond that.

#include "fuzzsupport.h"
#include "smburl.h"

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 5);
    SmbUrl url(QString::fromUtf8(parts.at(0)));
    volatile bool valid = url.isValid();
    (void)valid;
    const QString built = url.toString();
    SmbUrl again(built);
    again.toString();

    // The remaining parts, when present, replace workgroup, host, share and
    // tail in that order.
    SmbUrl edited(QString::fromUtf8(parts.at(0)));
    if (parts.size() > 1)
        edited.setWorkgroup(QString::fromUtf8(parts.at(1)));
    if (parts.size() > 2)
        edited.setHost(QString::fromUtf8(parts.at(2)));
    if (parts.size() > 3)
        edited.setShare(QString::fromUtf8(parts.at(3)));
    if (parts.size() > 4)
        edited.setTailPath(QString::fromUtf8(parts.at(4)));
    SmbUrl(edited.toString()).toString();
    return 0;
}
