/*
 * Runs one PUT by hand on a TLS socket: start() takes a kept connection or opens a new one,
 * sendHead() writes the head, and sendBody() refills the socket whenever it has drained a little.
 * The answer goes through the parser and ends in complete(), while errors end in fail(). Both set
 * m_done, after which late socket signals do nothing. A kept connection that dies before any
 * answer is replaced once by a new one, and the request starts over.
 */
#include "davsputreply.h"

#include "davsnetworkaccess.h"

#include <QSslSocket>
#include <QTimer>

#include <cstring>

namespace Marlin {

namespace {

// What the socket may hold unsent before more of the body is read.
const qint64 writeAhead = 8 << 20;
// The limit is checked before each piece, so the backlog can pass 8 MiB by up to one piece. A body
// of 5 MiB is read as 2, 2 and 1 MiB.
const qint64 piece = 2 << 20;

} // namespace

DavsPutReply::DavsPutReply(const QNetworkRequest& request, QIODevice* body, DavsNetworkAccess* manager)
    : QNetworkReply(manager), m_manager(manager), m_body(body)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::PutOperation);
    QIODevice::open(ReadOnly | Unbuffered);
    m_host = request.url().host();
    m_port = request.url().port(443);
    m_total = request.header(QNetworkRequest::ContentLengthHeader).toLongLong();
    // The manager connects its signals to the reply once it is returned.
    QTimer::singleShot(0, this, [this] { start(); });
}

DavsPutReply::~DavsPutReply()
{
    if (m_socket) {
        m_socket->abort();
        delete m_socket;
    }
}

void DavsPutReply::start()
{
    if (m_done)
        return;
    // A retry passes the pool by, so that it cannot meet another stale connection.
    QSslSocket* socket = m_retried ? nullptr : m_manager->takeConnection(m_host, m_port);
    m_reused = socket != nullptr;
    if (!socket)
        socket = new QSslSocket;
    connectSocket(socket);
    // A kept connection has its handshake behind it and will not emit encrypted() again, so the
    // head goes out at once.
    if (m_reused) {
        sendHead();
        return;
    }
    // The head waits with the body for the end of the handshake.
    connect(socket, &QSslSocket::encrypted, this, &DavsPutReply::sendHead);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->connectToHostEncrypted(m_host, quint16(m_port));
}

void DavsPutReply::connectSocket(QSslSocket* socket)
{
    m_socket = socket;
    // A kept socket is still a child of the manager; from here on the reply owns it.
    socket->setParent(nullptr);
    connect(socket, &QSslSocket::readyRead, this, &DavsPutReply::readResponse);
    connect(socket, &QSslSocket::encryptedBytesWritten, this, &DavsPutReply::sendBody);
    connect(socket, &QSslSocket::disconnected, this, &DavsPutReply::socketFailed);
    connect(socket, &QAbstractSocket::errorOccurred, this, &DavsPutReply::socketFailed);
    // Only passed on: this class does not tell the socket to ignore them, so such a handshake ends
    // in socketFailed().
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this](const QList<QSslError>& errors) { Q_EMIT sslErrors(errors); });
}

void DavsPutReply::sendHead()
{
    if (m_done || !m_socket)
        return;
    const QNetworkRequest req = request();
    QByteArray head = "PUT " + url().toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // A length of 4 is just "PUT " with nothing after it: a URL without a path asks for "/".
    if (!head.endsWith('/') && head.size() == 4)
        head += '/';
    QByteArray host = url().host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets to keep its colons apart from the port: "::1" with port 8443
    // becomes "[::1]:8443".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (m_port != 443)
        host += ':' + QByteArray::number(m_port);
    head += " HTTP/1.1\r\nHost: " + host + "\r\n";
    head += "Content-Length: " + QByteArray::number(m_total) + "\r\n";
    const QVariant type = req.header(QNetworkRequest::ContentTypeHeader);
    if (type.isValid())
        head += "Content-Type: " + type.toByteArray() + "\r\n";
    const QVariant agent = req.header(QNetworkRequest::UserAgentHeader);
    if (agent.isValid())
        head += "User-Agent: " + agent.toByteArray() + "\r\n";
    // The remaining headers, such as If-None-Match, go out as they were set. The names skipped
    // here are written by this method itself and must not appear twice.
    for (const QByteArray& name : req.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        if (lower == "content-length" || lower == "content-type" || lower == "user-agent" || lower == "host"
            || lower == "connection")
            continue;
        head += name + ": " + req.rawHeader(name) + "\r\n";
    }
    head += "Connection: keep-alive\r\n\r\n";
    // On a retry part of the body has already been read, so it is rewound before m_sent starts
    // again from 0.
    if (!m_body->isOpen() || !m_body->reset()) {
        fail(UnknownContentError, QStringLiteral("the body cannot be read"));
        return;
    }
    m_sent = 0;
    m_headSent = true;
    // With the first piece of the body, so that no half-sent request waits
    // for an acknowledgement.
    m_socket->write(head);
    sendBody();
}

void DavsPutReply::sendBody()
{
    // The handshake's own writes come here too.
    if (m_done || !m_socket || m_gotAnswer || !m_headSent)
        return;
    const qint64 before = m_sent;
    QByteArray buffer;
    while (m_sent < m_total && m_socket->bytesToWrite() + m_socket->encryptedBytesToWrite() < writeAhead) {
        buffer.resize(int(std::min(piece, m_total - m_sent)));
        const qint64 got = m_body->read(buffer.data(), buffer.size());
        // The head has promised m_total bytes. A body that ends early cannot keep that promise, so
        // the request fails and the connection is dropped.
        if (got <= 0) {
            fail(UnknownContentError, m_body->errorString());
            return;
        }
        m_socket->write(buffer.constData(), got);
        m_sent += got;
    }
    // Counts the bytes handed to the socket, which the server may not have received yet.
    if (m_sent != before)
        Q_EMIT uploadProgress(m_sent, m_total);
}

void DavsPutReply::readResponse()
{
    if (m_done || !m_socket)
        return;
    const HttpResponseParser::Result result = m_parser.feed(m_socket->readAll());
    // Done once, when the head is complete. m_gotAnswer also stops sendBody(), so an early refusal
    // ends the upload without the rest of the file.
    if (m_parser.hasHead() && !m_gotAnswer) {
        m_gotAnswer = true;
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_parser.status());
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(m_parser.reason()));
        for (const auto& header : m_parser.headers())
            setRawHeader(header.first, header.second);
    }
    if (result == HttpResponseParser::Complete)
        complete();
    else if (result == HttpResponseParser::Failed)
        fail(ProtocolFailure, QStringLiteral("The server's answer cannot be read"));
}

// One broken connection can emit both errorOccurred() and disconnected(). The first call settles
// it, and dropSocket() cuts off the old socket's further signals.
void DavsPutReply::socketFailed()
{
    if (m_done || !m_socket)
        return;
    const bool closed = m_socket->error() == QAbstractSocket::RemoteHostClosedError
        || m_socket->state() != QAbstractSocket::ConnectedState;
    // An answer may be ended by the close itself; the parser decides whether what it has is whole.
    if (m_gotAnswer && closed && m_parser.closed() == HttpResponseParser::Complete) {
        complete();
        return;
    }
    // A kept connection that the server had closed: once more on a new one.
    if (m_reused && !m_retried && !m_gotAnswer && m_parser.leftover().isEmpty()) {
        m_retried = true;
        // Otherwise the writes of the new handshake would let sendBody() send the body ahead of
        // the head.
        m_headSent = false;
        m_parser = HttpResponseParser();
        dropSocket();
        start();
        return;
    }
    fail(m_socket->error() == QAbstractSocket::RemoteHostClosedError ? RemoteHostClosedError : UnknownNetworkError,
         m_socket->errorString());
}

// An HTTP refusal such as 412 ends here too, with no network error set; callers have to look at
// the status attribute. The connection is given back before finished(), so a PUT started from that
// signal can already use it.
void DavsPutReply::complete()
{
    m_done = true;
    // A body cut short by an early answer leaves the connection unusable.
    if (m_parser.keepAlive() && m_sent == m_total && m_parser.leftover().isEmpty() && m_socket
        && m_socket->state() == QAbstractSocket::ConnectedState) {
        QSslSocket* socket = m_socket;
        // Cleared before the handover, so that the destructor does not delete a socket the manager
        // now owns.
        m_socket = nullptr;
        socket->disconnect(this);
        m_manager->keepConnection(socket, m_host, m_port);
    } else {
        dropSocket();
    }
    setFinished(true);
    Q_EMIT readyRead();
    Q_EMIT finished();
}

void DavsPutReply::fail(NetworkError code, const QString& text)
{
    if (m_done)
        return;
    m_done = true;
    dropSocket();
    setError(code, text);
    setFinished(true);
    Q_EMIT errorOccurred(code);
    Q_EMIT finished();
}

void DavsPutReply::dropSocket()
{
    if (!m_socket)
        return;
    // Disconnected first, because abort() can emit disconnected() and would lead back into
    // socketFailed(). The deletion is deferred since this may run inside one of the socket's own
    // signals.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

// Does nothing once the reply has ended, as fail() returns early then.
void DavsPutReply::abort()
{
    fail(OperationCanceledError, QStringLiteral("Operation canceled"));
}

// The answer's body is offered only after the end, in one go.
qint64 DavsPutReply::bytesAvailable() const
{
    return (m_done ? m_parser.body().size() - m_readPos : 0) + QIODevice::bytesAvailable();
}

// Returns 0 while the answer is outstanding and -1 at its end. A body of 5 bytes read 3 at a time
// gives 3, 2, then -1.
qint64 DavsPutReply::readData(char* data, qint64 maxSize)
{
    if (!m_done)
        return 0;
    const QByteArray body = m_parser.body();
    const qint64 n = std::min<qint64>(maxSize, body.size() - m_readPos);
    if (n <= 0)
        return -1;
    memcpy(data, body.constData() + m_readPos, size_t(n));
    m_readPos += n;
    return n;
}

} // namespace Marlin
