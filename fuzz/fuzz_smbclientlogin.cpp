// The SMB login check's reading of smbclient output: whatever the bytes, the
// result is one of the known codes, and success needs the proof text.

#include "mounting/checksmbauthjob.h"
#include "fuzzsupport.h"

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    for (const bool withShare : {false, true}) {
        const QString proof = withShare ? QStringLiteral("Total number of bytes") : QStringLiteral("Sharename");
        const bool proved = QString::fromLocal8Bit(input).contains(proof);
        const int login = CheckSmbAuthJob::loginResult(input, withShare);
        MARLIN_FUZZ_CHECK(login >= 0 && login <= 3, QString::number(login));
        MARLIN_FUZZ_CHECK(login != 0 || proved, QString::number(login));
        const int kerberos = CheckSmbAuthJob::kerberosResult(input, withShare);
        MARLIN_FUZZ_CHECK(kerberos == 0 || kerberos == 1 || kerberos == 3, QString::number(kerberos));
        MARLIN_FUZZ_CHECK(kerberos != 0 || proved, QString::number(kerberos));
    }
    return 0;
}
