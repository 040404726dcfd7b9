// Internet shortcut files from anywhere: the target is read without a crash
// and is always text of one line of the file, after its "=".

#include "fuzzsupport.h"
#include "urlshortcut.h"

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char*>(data), int(size));
    const QString url = urlShortcutTarget(content);
    if (url.isEmpty())
        return 0;
    MARLIN_FUZZ_CHECK(!url.contains(QLatin1Char('\n')) && !url.contains(QLatin1Char('\r')), url);
    MARLIN_FUZZ_CHECK(url.trimmed() == url, url);
    bool inLine = false;
    QByteArray text = content;
    text.replace('\r', '\n');
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        const int equals = line.indexOf('=');
        if (equals >= 0 && QString::fromUtf8(line.mid(equals + 1)).contains(url)) {
            inLine = true;
            break;
        }
    }
    MARLIN_FUZZ_CHECK(inLine, url);
    return 0;
}
