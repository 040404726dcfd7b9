#pragma once

#include "httpresponseparser.h"

#include <QNetworkReply>

class QSslSocket;

namespace Marlin {

class DavsNetworkAccess;

// One PUT over HTTP/1.1 and TLS on a connection of the manager's. The
// body is a random-access device of fixed size, sent from its start.
class DavsPutReply : public QNetworkReply
{
    Q_OBJECT
public:
    DavsPutReply(const QNetworkRequest& request, QIODevice* body, DavsNetworkAccess* manager);
    ~DavsPutReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    void start();
    void connectSocket(QSslSocket* socket);
    void sendHead();
    void sendBody();
    void readResponse();
    void socketFailed();
    void complete();
    void fail(NetworkError code, const QString& text);
    void dropSocket();

    DavsNetworkAccess* const m_manager;
    QIODevice* const m_body;
    QSslSocket* m_socket = nullptr;
    QString m_host;
    int m_port = 443;
    bool m_reused = false;
    bool m_retried = false;
    bool m_done = false;
    bool m_headSent = false;
    qint64 m_total = 0;
    qint64 m_sent = 0;
    HttpResponseParser m_parser;
    bool m_gotAnswer = false;
    qint64 m_readPos = 0;
};

} // namespace Marlin
