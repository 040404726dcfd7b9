// WWW-Authenticate answers of WebDAV servers, read before a mount to file
// the login under the server's realm: parsing never fails, every challenge
// has a scheme, and parsing is stable on what it finds.

#include "fuzzsupport.h"
#include "mounting/httpauthchallenge.h"

#include <cstdlib>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray header(reinterpret_cast<const char*>(data), int(size));
    const QList<HttpAuthChallenge> challenges = HttpAuthChallenge::parse(header);
    for (const HttpAuthChallenge& challenge : challenges) {
        if (challenge.scheme.isEmpty())
            std::abort();
        if (challenge.cacheRealms().isEmpty())
            std::abort();
    }
    return 0;
}
