// Answers of WebDAV servers to the upload's own requests, read as the
// connection delivers them: any split of the bytes gives the same outcome,
// and a complete answer has a final status.

#include "fuzzsupport.h"
#include "httpresponseparser.h"

#include <cstdlib>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    HttpResponseParser whole;
    const HttpResponseParser::Result result = whole.feed(input);
    if (result == HttpResponseParser::Complete && (whole.status() < 200 || whole.status() > 999))
        std::abort();
    // The first byte chooses where the bytes are split.
    const int split = size > 0 ? int(data[0]) % (int(size) + 1) : 0;
    HttpResponseParser parts;
    HttpResponseParser::Result partResult = parts.feed(input.left(split));
    // What came after an answer already complete stays unread.
    QByteArray unread = input.mid(split);
    if (partResult == HttpResponseParser::NeedMore) {
        partResult = parts.feed(unread);
        unread.clear();
    }
    if (partResult != result)
        std::abort();
    if (result == HttpResponseParser::Complete
        && (parts.status() != whole.status() || parts.body() != whole.body() || parts.leftover() + unread != whole.leftover()))
        std::abort();
    if (result == HttpResponseParser::NeedMore) {
        const HttpResponseParser::Result end = whole.closed();
        if (end == HttpResponseParser::NeedMore)
            std::abort();
    }
    return 0;
}
