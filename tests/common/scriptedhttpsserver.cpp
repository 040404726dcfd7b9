/*
 * Accepts TLS connections on the loopback address and plays the queued answers to them. Each
 * connection collects its bytes until a whole request is there; readFrom() then records it, takes
 * the next answer and signals requestReceived(). The queue of answers and the list of requests are
 * shared by all connections, so with several clients the order of arrival decides who gets which
 * answer. The certificate and key must be set before a client connects, as they are copied to the
 * socket at that moment.
 */
#include "scriptedhttpsserver.h"

#include <QFile>
#include <QSslSocket>

namespace MarlinTest {

namespace {

// Names the dynamic property that keeps a connection's unfinished request on its socket, so that
// it goes away with the socket.
const char bufferProperty[] = "marlinTestBuffer";

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 207: return "Multi-Status";
    case 301: return "Moved Permanently";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Status";
    }
}

} // namespace

// The first header that matches wins when a name was sent twice.
QByteArray ScriptedHttpsServer::Request::header(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

// Tells a header sent with an empty value from one not sent at all.
bool ScriptedHttpsServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool ScriptedHttpsServer::setCertificate(const QString& certificatePath, const QString& keyPath)
{
    QFile certificate(certificatePath);
    QFile key(keyPath);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    // A file that opens but does not parse gives a null object, which the last line turns into
    // false. The key must be RSA.
    m_certificate = QSslCertificate(certificate.readAll(), QSsl::Pem);
    m_key = QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem);
    return !m_certificate.isNull() && !m_key.isNull();
}

bool ScriptedHttpsServer::listenLocal()
{
    // Without a port given the system picks a free one; url() reads it back, so it needs a
    // listening server.
    return listen(QHostAddress::LocalHost);
}

QUrl ScriptedHttpsServer::url(const QString& path, const QString& scheme) const
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(serverPort());
    url.setPath(path);
    return url;
}

void ScriptedHttpsServer::incomingConnection(qintptr handle)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    // Both must be in place before startServerEncryption() begins the handshake.
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    // A client that refuses the certificate just goes away.
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
            [socket](const QList<QSslError>&) { socket->ignoreSslErrors(); });
    socket->startServerEncryption();
}

void ScriptedHttpsServer::readFrom(QSslSocket* socket)
{
    // One readyRead may bring part of a request or several at once: the loop serves each whole one
    // and keeps the rest.
    QByteArray buffer = socket->property(bufferProperty).toByteArray() + socket->readAll();
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        Request request;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
        // removes.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.append({lines.at(i).left(colon).trimmed(), lines.at(i).mid(colon + 1).trimmed()});
        }
        // A missing length converts to 0, a request without a body. With end at 100 and a length
        // of 20, the request is whole at 124 bytes; until then nothing is removed, and its headers
        // are parsed again on the next read.
        const int length = request.header("Content-Length").toInt();
        if (buffer.size() < end + 4 + length)
            break;
        request.body = buffer.mid(end + 4, length);
        request.raw = buffer.left(end + 4 + length);
        buffer.remove(0, end + 4 + length);
        requests.append(request);

        const Answer answer = answers.isEmpty() ? reply(500) : answers.takeFirst();
        // Returns without keeping the buffer, so requests already received behind this one are
        // discarded. The socket is still valid here, since deleteLater() waits for the event loop.
        if (answer.drop) {
            socket->disconnectFromHost();
            socket->abort();
            Q_EMIT requestReceived();
            return;
        }
        if (!answer.silent) {
            QByteArray text = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status) + "\r\n";
            for (const auto& header : answer.headers)
                text += header.first + ": " + header.second + "\r\n";
            if (answer.status == 401)
                text += "WWW-Authenticate: Basic realm=\"scripted\"\r\n";
            // The length tells the client where the answer ends, as the connection stays open.
            text += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body;
            socket->write(text);
        }
        Q_EMIT requestReceived();
    }
    socket->setProperty(bufferProperty, buffer);
}

} // namespace MarlinTest
