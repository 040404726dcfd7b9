/*
 * Reads an answer piece by piece: feed() collects bytes in m_in, readHead() takes off each head
 * and chooses from the final one how the body ends, and readBody() moves body bytes on until that
 * end. The phase and the count of bytes still due carry over between calls, so a piece may break
 * off anywhere. Done and Error are final, and closed() must be called when the connection ends, as
 * some bodies have no other end.
 */
#include "httpresponseparser.h"

namespace Marlin {

namespace {

// Heads and chunk lines longer than this are no answer of a server.
const int maxHead = 64 << 10;
// What is kept of a body; the rest is read and dropped.
const int maxBody = 1 << 20;

void keep(QByteArray& body, const QByteArray& data)
{
    // With 1048570 bytes kept and 10 more coming, 6 are added. Callers count the dropped bytes all
    // the same, so the end of the body is still found.
    if (body.size() < maxBody)
        body += data.left(maxBody - body.size());
}

} // namespace

HttpResponseParser::Result HttpResponseParser::feed(const QByteArray& data)
{
    if (m_phase == Done)
        return Complete;
    if (m_phase == Error)
        return Failed;
    m_in += data;
    // An interim head leaves the phase at Head, so the final head is looked for in the same call.
    while (m_phase == Head) {
        const int end = m_in.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_in.size() > maxHead) {
                m_phase = Error;
                return Failed;
            }
            return NeedMore;
        }
        if (end > maxHead || !readHead(end)) {
            m_phase = Error;
            return Failed;
        }
    }
    // Called even when m_in is empty: a body of length 0 completes here without more data.
    return readBody();
}

HttpResponseParser::Result HttpResponseParser::closed()
{
    if (m_phase == UntilClose) {
        keep(m_body, m_in);
        m_in.clear();
        m_phase = Done;
        m_keepAlive = false;
        return Complete;
    }
    if (m_phase == Done)
        return Complete;
    // The connection ended within the head or before the announced end of the body, as after 7
    // bytes of 10.
    m_phase = Error;
    return Failed;
}

bool HttpResponseParser::readHead(int end)
{
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    // Removes the head and its empty line, so m_in begins with the body or, after an interim
    // answer, the next head.
    m_in.remove(0, end + 4);
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    const int code = parts.value(1).toInt(&ok);
    if (!parts.value(0).startsWith("HTTP/1.") || !ok || code < 100 || code > 999)
        return false;
    // An interim answer: the final one follows.
    if (code < 200)
        return true;
    m_status = code;
    // Cut from the whole line because a reason may hold spaces: in "HTTP/1.1 404 Not Found" it
    // starts at 8 + 3 + 2 = 13.
    m_reason = parts.size() > 2 ? statusLine.mid(parts.at(0).size() + parts.at(1).size() + 2) : QByteArray();
    m_keepAlive = parts.value(0) == "HTTP/1.1";
    qint64 length = -1;
    bool chunked = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        m_headers.append({name, value});
        const QByteArray lower = name.toLower();
        if (lower == "content-length") {
            length = value.toLongLong(&ok);
            if (!ok || length < 0)
                return false;
        } else if (lower == "transfer-encoding" && value.toLower().contains("chunked")) {
            chunked = true;
        } else if (lower == "connection" && value.toLower().contains("close")) {
            m_keepAlive = false;
        }
    }
    // Chunked goes before a Content-Length; -1 means that a size line comes next.
    if (chunked) {
        m_phase = Chunked;
        m_remaining = -1;
    } else if (length >= 0 || code == 204 || code == 304) {
        m_phase = Length;
        // A 204 or 304 without a length still has -1 here, which becomes 0 and completes at once.
        m_remaining = std::max<qint64>(length, 0);
    } else {
        m_phase = UntilClose;
        m_keepAlive = false;
    }
    return true;
}

HttpResponseParser::Result HttpResponseParser::readBody()
{
    if (m_phase == Length) {
        // With 10 bytes due and 4 in m_in, it takes 4 and waits for 6; if 8 come next, 2 stay as
        // leftover. The cast fits, as the result is no larger than m_in.
        const int take = int(std::min<qint64>(m_remaining, m_in.size()));
        keep(m_body, m_in.left(take));
        m_in.remove(0, take);
        m_remaining -= take;
        if (m_remaining > 0)
            return NeedMore;
        m_phase = Done;
        return Complete;
    }
    if (m_phase == UntilClose) {
        keep(m_body, m_in);
        m_in.clear();
        // Only closed() can complete this body.
        return NeedMore;
    }
    for (;;) {
        if (m_remaining < 0) {
            const int end = m_in.indexOf("\r\n");
            if (end < 0) {
                if (m_in.size() > maxHead) {
                    m_phase = Error;
                    return Failed;
                }
                return NeedMore;
            }
            bool ok = false;
            const QByteArray sizeText = m_in.left(end).split(';').first().trimmed();
            const qint64 size = sizeText.toLongLong(&ok, 16);
            // Sizes are hexadecimal: "1a;x=y" gives 26. Up to 15 digits take 60 bits, which a
            // qint64 holds.
            if (!ok || size < 0 || sizeText.size() > 15) {
                m_phase = Error;
                return Failed;
            }
            // The search starts at the size line's own line break, so "0\r\n\r\n" ends the body
            // without any trailer fields. Until the end is found nothing is removed, and the next
            // call reads the size line again.
            if (size == 0) {
                // The trailer ends with an empty line.
                const int trailerEnd = m_in.indexOf("\r\n\r\n", end);
                if (trailerEnd < 0) {
                    if (m_in.size() > maxHead) {
                        m_phase = Error;
                        return Failed;
                    }
                    return NeedMore;
                }
                if (trailerEnd > maxHead) {
                    m_phase = Error;
                    return Failed;
                }
                m_in.remove(0, trailerEnd + 4);
                m_phase = Done;
                return Complete;
            }
            m_in.remove(0, end + 2);
            // The size line is gone from m_in now; this count tells a later call to go on with the
            // data.
            m_remaining = size;
        }
        if (m_in.size() < m_remaining + 2)
            return NeedMore;
        // The check above makes sure the chunk and its line break are in m_in, so its size fits an
        // int.
        if (m_in.mid(int(m_remaining), 2) != "\r\n") {
            m_phase = Error;
            return Failed;
        }
        keep(m_body, m_in.left(int(m_remaining)));
        m_in.remove(0, int(m_remaining) + 2);
        m_remaining = -1;
    }
}

} // namespace Marlin
