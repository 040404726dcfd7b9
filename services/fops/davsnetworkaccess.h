#pragma once

#include <QNetworkAccessManager>

class QSslSocket;

namespace Marlin {

// The WebDAV jobs' network manager. PUT goes through a transport of its
// own (DavsPutReply): the request head and the first piece of the body
// leave in one write on a connection kept open for the next file, and the
// body is read in large pieces on the job's thread; everything else goes
// through Qt's HTTP stack.
class DavsNetworkAccess : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit DavsNetworkAccess(QObject* parent = nullptr);
    ~DavsNetworkAccess() override;

    // An idle connection to host and port, or null; the caller owns it.
    QSslSocket* takeConnection(const QString& host, int port);
    // Keeps a connection whose last answer was read whole for the next PUT.
    void keepConnection(QSslSocket* socket, const QString& host, int port);

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

private:
    Q_DISABLE_COPY(DavsNetworkAccess)
    QSslSocket* m_idle = nullptr;
    QString m_idleHost;
    int m_idlePort = 0;
};

} // namespace Marlin
