/*
 * Decides from a mount's option text whether it is listed for the user. With no switch on, every
 * mount is; otherwise one match under a switch that is on suffices.
 */
#include "cifsmountfilter.h"

#include <QStringList>

namespace Marlin {

QString CifsMountFilter::optionValue(const QString& options, const QString& key)
{
    // With the "=" and a match at the start only, "uid" finds "uid=1000" but not "cruid=1000".
    const QString prefix = key + QLatin1Char('=');
    const QStringList parts = options.split(QLatin1Char(','));
    for (const QString& part : parts) {
        if (part.startsWith(prefix))
            return part.mid(prefix.size());
    }
    return QString();
}

bool CifsMountFilter::parseNumber(const QString& text, uint* value)
{
    if (text.isEmpty())
        return false;
    quint64 number = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        number = number * 10 + uint(c.unicode() - '0');
        // Tested after each digit, so the 64-bit number cannot wrap: 4294967295 passes, 4294967296
        // is refused.
        if (number > 0xffffffffu)
            return false;
    }
    *value = uint(number);
    return true;
}

bool CifsMountFilter::lists(const QString& options) const
{
    if (!byUid && !byUidAndGid && !byUsername)
        return true;
    uint number = 0;
    // A missing or malformed uid fails in parseNumber, so the initial 0 is not taken for root's
    // id.
    if ((byUid || byUidAndGid) && parseNumber(optionValue(options, QStringLiteral("uid")), &number)
        && number == userId)
        return true;
    if (byUidAndGid && parseNumber(optionValue(options, QStringLiteral("gid")), &number)
        && groupIds.contains(number))
        return true;
    // An absent option is empty and never a login name.
    if (byUsername) {
        const QString name = optionValue(options, QStringLiteral("username"));
        if (!name.isEmpty() && name == loginName)
            return true;
    }
    return false;
}

} // namespace Marlin
