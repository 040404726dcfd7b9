/*
 * Takes over how QDesktopServices opens file URLs from construction to destruction, and records
 * them in urls instead.
 */
#include "urlcatcher.h"

#include <QDesktopServices>

namespace MarlinTest {

UrlCatcher::UrlCatcher()
{
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open");
}

UrlCatcher::~UrlCatcher()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void UrlCatcher::open(const QUrl& url)
{
    urls << url;
}

} // namespace MarlinTest
