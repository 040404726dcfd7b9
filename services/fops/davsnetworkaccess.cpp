/*
 * Chooses the transport for each request and holds at most one idle TLS connection between PUTs. A
 * PUT reply takes the connection out when it starts and hands it back after an answer that leaves
 * it usable. Whoever holds the socket owns it, so the pool forgets it as soon as it is taken.
 */
#include "davsnetworkaccess.h"

#include "davsputreply.h"

#include <QSslSocket>

namespace Marlin {

DavsNetworkAccess::DavsNetworkAccess(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

DavsNetworkAccess::~DavsNetworkAccess()
{
    delete m_idle;
}

QSslSocket* DavsNetworkAccess::takeConnection(const QString& host, int port)
{
    QSslSocket* socket = m_idle;
    m_idle = nullptr;
    // Unread bytes rule a connection out too: they would be taken for the start of the next
    // answer.
    if (socket && (m_idleHost != host || m_idlePort != port || socket->state() != QAbstractSocket::ConnectedState
                   || !socket->isEncrypted() || socket->bytesAvailable() > 0)) {
        socket->abort();
        socket->deleteLater();
        socket = nullptr;
    }
    if (socket)
        socket->disconnect(this);
    return socket;
}

void DavsNetworkAccess::keepConnection(QSslSocket* socket, const QString& host, int port)
{
    if (m_idle) {
        m_idle->abort();
        m_idle->deleteLater();
    }
    m_idle = socket;
    m_idleHost = host;
    m_idlePort = port;
    socket->setParent(this);
    // A server that closes the idle connection takes it out of the pool.
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        if (m_idle == socket) {
            m_idle = nullptr;
            socket->deleteLater();
        }
    });
}

QNetworkReply* DavsNetworkAccess::createRequest(Operation operation, const QNetworkRequest& request,
                                                QIODevice* outgoingData)
{
    // The body must be seekable, because a retry sends it again from the start, and its length
    // must be known for the request head.
    if (operation == PutOperation && outgoingData && !outgoingData->isSequential()
        && request.url().scheme() == QLatin1String("https")
        && request.header(QNetworkRequest::ContentLengthHeader).isValid())
        return new DavsPutReply(request, outgoingData, this);
    return QNetworkAccessManager::createRequest(operation, request, outgoingData);
}

} // namespace Marlin
