/*
 * Splits an SMB URL into workgroup, host, share and tail, and joins the parts again. Parsing cuts
 * at separators only, so the parts keep their spelling.
 */
#include "smburl.h"

namespace Marlin {

namespace {
const QString kScheme = QStringLiteral("smb://");
}

SmbUrl::SmbUrl(const QString& text)
{
    const QString trimmed = text.trimmed();
    // The scheme is compared case-sensitively. Text without it leaves all parts empty, but the
    // setters can still make the object valid.
    if (!trimmed.startsWith(kScheme)) {
        m_valid = false;
        return;
    }
    const QString rest = trimmed.mid(kScheme.size());
    const int slash = rest.indexOf(QLatin1Char('/'));
    QString authority = slash < 0 ? rest : rest.left(slash);
    const QString path = slash < 0 ? QString() : rest.mid(slash + 1);

    const int semicolon = authority.indexOf(QLatin1Char(';'));
    if (semicolon >= 0) {
        m_workgroup = authority.left(semicolon);
        authority = authority.mid(semicolon + 1);
    }
    const int at = authority.indexOf(QLatin1Char('@'));
    m_host = at < 0 ? authority : authority.mid(at + 1);

    const int shareEnd = path.indexOf(QLatin1Char('/'));
    if (shareEnd < 0) {
        m_share = path;
    } else {
        m_share = path.left(shareEnd);
        m_tailPath = path.mid(shareEnd + 1);
    }
}

void SmbUrl::setWorkgroup(const QString& workgroup)
{
    m_workgroup = workgroup;
    m_valid = true;
}

void SmbUrl::setHost(const QString& host)
{
    m_host = host;
    m_valid = true;
}

void SmbUrl::setShare(const QString& share)
{
    m_share = share;
    // A share needs a host, so setHost() has to come first.
    m_valid = !m_host.isEmpty();
}

void SmbUrl::setTailPath(const QString& tailPath)
{
    m_tailPath = tailPath;
    m_valid = !m_host.isEmpty() && !m_share.isEmpty();
}

QString SmbUrl::toString() const
{
    QString url = kScheme;
    if (!m_workgroup.isEmpty())
        url += m_workgroup + QLatin1Char(';');
    if (m_host.isEmpty())
        return QString();
    url += m_host + QLatin1Char('/');
    if (!m_share.isEmpty()) {
        url += m_share + QLatin1Char('/');
        if (!m_tailPath.isEmpty())
            url += m_tailPath;
    }
    return url;
}

} // namespace Marlin
