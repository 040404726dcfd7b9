#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace Marlin {

// Reads one HTTP/1.x answer from the bytes of a connection as they come:
// interim 1xx answers are passed over; the body is read by Content-Length,
// chunked, or up to the end of the connection.
class HttpResponseParser
{
public:
    enum Result {
        NeedMore,
        Complete,
        Failed,
    };

    // Appends data and reads on.
    Result feed(const QByteArray& data);
    // The connection ended: completes a body that runs to the end.
    Result closed();

    // Whether the head of the final answer has been read.
    bool hasHead() const { return m_phase != Head; }
    int status() const { return m_status; }
    QByteArray reason() const { return m_reason; }
    QList<QPair<QByteArray, QByteArray>> headers() const { return m_headers; }
    QByteArray body() const { return m_body; }
    // Whether the connection may carry another request after this answer.
    bool keepAlive() const { return m_keepAlive; }
    // Bytes received after the end of the answer.
    QByteArray leftover() const { return m_in; }

private:
    enum Phase {
        Head,
        Length,
        Chunked,
        UntilClose,
        Done,
        Error,
    };
    bool readHead(int end);
    Result readBody();

    QByteArray m_in;
    Phase m_phase = Head;
    int m_status = 0;
    QByteArray m_reason;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_body;
    qint64 m_remaining = -1;
    bool m_keepAlive = true;
};

} // namespace Marlin
