#pragma once

// Apache serving WebDAV over TLS on 127.0.0.1 (a free port) for tests in
// their own mount namespace: a test CA made for the run is the only one
// /etc/ssl/certs holds there, the server's certificate names 127.0.0.1, and
// the logins live in an htpasswd file. The folder /dav is served from
// davFolder() behind Basic authentication.

#include <QByteArray>
#include <QList>
#include <QString>

namespace MarlinTest {

class DavServer
{
public:
    explicit DavServer(const QString& folder);
    ~DavServer();

    // The CA, the certificate and the bind over /etc/ssl/certs; once.
    bool setUp();
    // The password goes to htpasswd on its input.
    bool addUser(const QString& name, const QString& password);
    QString davFolder() const;
    // A certificate in base.pem with its key in base.key, beside the
    // server's: for the subject alternative name given ("IP:127.0.0.1",
    // "DNS:other.example"), by the test CA or self-signed. After setUp().
    bool issueCertificate(const QString& base, const QString& altName, bool byCa) const;
    // Before start(): a second port of the same server, its /dav served
    // from otherDavFolder(), with the same logins and its own access log:
    // another server of the same host.
    void enableOtherPort() { m_otherPortWanted = true; }
    QString otherDavFolder() const;
    bool start();
    quint16 port() const { return m_port; }
    quint16 otherPort() const { return m_otherPort; }
    // "webdavs://user@127.0.0.1:port" followed by path.
    QString url(const QString& user, const QString& path) const;
    // One line per request, in the order the requests began, as
    // "request line|status|yes when a login was sent|Destination|Overwrite|If-None-Match|Content-Length",
    // "-" standing for what was not sent.
    QList<QByteArray> accessLog() const;
    QList<QByteArray> otherAccessLog() const;
    // Stops Apache and lifts the bind over /etc/ssl/certs.
    void stop();

private:
    DavServer(const DavServer&) = delete;
    DavServer& operator=(const DavServer&) = delete;
    static QList<QByteArray> readLog(const QString& path);

    QString m_folder;
    QString m_conf;
    quint16 m_port = 0;
    quint16 m_otherPort = 0;
    bool m_otherPortWanted = false;
    bool m_certsBound = false;
    bool m_hasUsers = false;
};

} // namespace MarlinTest
