#pragma once

#include "marlinvfs_export.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Marlin {

// One challenge of an HTTP server's WWW-Authenticate answer.
class MARLINVFS_EXPORT HttpAuthChallenge
{
public:
    QByteArray scheme;
    // The realm parameter as sent, quotes and escapes removed; empty when
    // the challenge has none.
    QByteArray realm;

    // The challenges of one or more WWW-Authenticate values, joined by
    // commas or newlines as Qt hands them over. Malformed parts are skipped.
    static QList<HttpAuthChallenge> parse(const QByteArray& header);

    // The texts under which KIO's password cache files a login for this
    // challenge: the realm read as Latin-1 (and as UTF-8 where that differs),
    // or for a challenge without a realm the empty text and the scheme's
    // canonical name.
    QStringList cacheRealms() const;
};

} // namespace Marlin
