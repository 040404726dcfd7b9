/*
 * Runs a private Apache with WebDAV over TLS on the loopback address and reads back the requests
 * it logged. setUp() makes the folders, a test CA and the server's certificate, and lays the CA's
 * folder over the system's; addUser() fills the password file; start() writes the configuration
 * and waits for the port. setUp() has to come before start(), whose configuration names the files
 * it makes. stop(), also run by the destructor, ends the server and the mount.
 */
#include "davserver.h"

#include "runprogram.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <algorithm>

#include <sys/mount.h>

namespace MarlinTest {

namespace {

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

DavServer::DavServer(const QString& folder)
    : m_folder(folder)
{
}

DavServer::~DavServer()
{
    stop();
}

QString DavServer::davFolder() const
{
    return m_folder + QStringLiteral("/htdocs/dav");
}

bool DavServer::setUp()
{
    const QString d = m_folder;
    // The dav folder is what the server shares under /dav; logs also holds its lock database,
    // which the workers must be able to write.
    for (const QString& sub : {QStringLiteral("/htdocs/dav"), QStringLiteral("/logs"), QStringLiteral("/certs")}) {
        if (!QDir().mkpath(d + sub))
            return false;
    }
    // The server's workers run as nobody when the test runs as root.
    if (!QFile::setPermissions(d + QStringLiteral("/logs"), QFileDevice::Permissions(0x7777))
        || !QFile::setPermissions(davFolder(), QFileDevice::Permissions(0x7777)))
        return false;
    const QString ca = d + QStringLiteral("/certs/marlin-test-ca.pem");
    const QString openssl = QStringLiteral("openssl");
    // Later steps need files of earlier ones, and the first failure ends the chain. The address
    // stands in subjectAltName because clients check it there. The rehash makes the hash-named
    // links by which OpenSSL finds a CA in a folder.
    if (!runWithInput(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/ca.key",
                                "-out", ca, "-days", "2", "-subj", "/CN=Marlin Test CA"})
        || !runWithInput(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/server.key",
                                   "-out", d + "/server.csr", "-subj", "/CN=127.0.0.1"})
        || !writeFile(d + "/ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
        || !runWithInput(openssl, {"x509", "-req", "-in", d + "/server.csr", "-CA", ca, "-CAkey", d + "/ca.key",
                                   "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile",
                                   d + "/ext.cnf"})
        || !runWithInput(openssl, {"rehash", d + "/certs"}))
        return false;
    // From here on programs in this mount namespace see only the test's certificates in
    // /etc/ssl/certs. The call needs the right to mount, which a plain user lacks outside a
    // namespace of its own.
    if (::mount(QFile::encodeName(d + "/certs").constData(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0)
        return false;
    m_certsBound = true;
    return true;
}

bool DavServer::issueCertificate(const QString& base, const QString& altName, bool byCa) const
{
    const QString d = m_folder;
    const QString openssl = QStringLiteral("openssl");
    const QString ext = QStringLiteral("%1/%2.cnf").arg(d, base);
    // altName is in OpenSSL's form, such as "DNS:localhost". Both ways below leave the pair in
    // base.key and base.pem; with "server" as base it replaces the pair that start() configures.
    if (!writeFile(ext, "subjectAltName=" + altName.toUtf8() + "\nbasicConstraints=CA:FALSE\n"))
        return false;
    // Signed with its own key, so trust in the test CA does not cover it; -addext carries the name
    // instead of the file just written.
    if (!byCa)
        return runWithInput(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                      d + "/" + base + ".key", "-out", d + "/" + base + ".pem", "-days",
                                      "2", "-subj", "/CN=Self-signed", "-addext", "subjectAltName=" + altName});
    return runWithInput(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "/" + base + ".key",
                                  "-out", d + "/" + base + ".csr", "-subj", "/CN=" + base})
        && runWithInput(openssl, {"x509", "-req", "-in", d + "/" + base + ".csr", "-CA",
                                  d + "/certs/marlin-test-ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial",
                                  "-out", d + "/" + base + ".pem", "-days", "2", "-extfile", ext});
}

QString DavServer::otherDavFolder() const
{
    return m_folder + QStringLiteral("/htdocs-other/dav");
}

QList<QByteArray> DavServer::accessLog() const
{
    return readLog(m_folder + QStringLiteral("/logs/access.log"));
}

QList<QByteArray> DavServer::otherAccessLog() const
{
    return readLog(m_folder + QStringLiteral("/logs/other-access.log"));
}

QList<QByteArray> DavServer::readLog(const QString& path)
{
    QFile log(path);
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = log.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Each worker writes its line once its answer has gone, so a request
    // sent after another's answer can be written first: the lines go in
    // the order the requests came, by the time stamp each begins with.
    const auto stamp = [](const QByteArray& line) { return line.left(line.indexOf(' ')).toLongLong(); };
    // Equal stamps keep the order they were written in. Lines "200 PUT" and "100 GET" come out as
    // GET, then PUT, once the stamps are cut off below.
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const QByteArray& a, const QByteArray& b) { return stamp(a) < stamp(b); });
    for (QByteArray& line : lines)
        line.remove(0, line.indexOf(' ') + 1);
    return lines;
}

bool DavServer::addUser(const QString& name, const QString& password)
{
    const QString users = m_folder + QStringLiteral("/users");
    // -i makes htpasswd read the password from its standard input, which keeps it out of the
    // process list.
    QStringList arguments{QStringLiteral("-i")};
    // -c creates the file and empties an existing one, so it is passed only until one user is in;
    // m_hasUsers then stays true even when a later call fails.
    if (!m_hasUsers)
        arguments << QStringLiteral("-c");
    arguments << users << name;
    m_hasUsers = runWithInput(QStringLiteral("htpasswd"), arguments, password.toUtf8()) || m_hasUsers;
    return m_hasUsers;
}

bool DavServer::start()
{
    {
        // Listening without a port lets the kernel choose a free one. Both probes are open at
        // once, so the two ports differ, and both close at the end of the block so that Apache can
        // take them.
        QTcpServer probe;
        QTcpServer otherProbe;
        if (!probe.listen(QHostAddress::LocalHost) || !otherProbe.listen(QHostAddress::LocalHost))
            return false;
        m_port = probe.serverPort();
        if (m_otherPortWanted)
            m_otherPort = otherProbe.serverPort();
    }
    QString other;
    if (m_otherPort != 0) {
        if (!QDir().mkpath(otherDavFolder())
            || !QFile::setPermissions(otherDavFolder(), QFileDevice::Permissions(0x7777)))
            return false;
        // The main server's SSL settings and /dav location hold here too.
        other = QStringLiteral("Listen 127.0.0.1:%2\n<VirtualHost 127.0.0.1:%2>\n  DocumentRoot %1/htdocs-other\n"
                               "  CustomLog %1/logs/other-access.log marlin\n</VirtualHost>\n")
                    .arg(m_folder)
                    .arg(m_otherPort);
    }
    // arg() fills only a percent sign followed by a digit, so Apache's own "%r" and
    // "%{Destination}i" stay as they are. The other host's text is added after that, with its
    // numbers already filled in.
    const QString conf = QStringLiteral(
        "ServerRoot %1\nPidFile %1/httpd.pid\nListen 127.0.0.1:%2\nServerName 127.0.0.1\n"
        "LoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so\n"
        "LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so\n"
        "LoadModule authz_user_module /usr/lib/apache2/modules/mod_authz_user.so\n"
        "LoadModule authn_core_module /usr/lib/apache2/modules/mod_authn_core.so\n"
        "LoadModule authn_file_module /usr/lib/apache2/modules/mod_authn_file.so\n"
        "LoadModule auth_basic_module /usr/lib/apache2/modules/mod_auth_basic.so\n"
        "LoadModule dav_module /usr/lib/apache2/modules/mod_dav.so\n"
        "LoadModule dav_fs_module /usr/lib/apache2/modules/mod_dav_fs.so\n"
        "LoadModule ssl_module /usr/lib/apache2/modules/mod_ssl.so\n"
        "User nobody\nGroup nogroup\n"
        "ErrorLog %1/logs/error.log\nLogLevel warn\n"
        // Whether a login was sent, never the login itself.
        "LoadModule setenvif_module /usr/lib/apache2/modules/mod_setenvif.so\n"
        "SetEnvIf Authorization \".+\" MARLIN_AUTH=yes\n"
        "LogFormat \"%{begin:usec}t %r|%>s|%{MARLIN_AUTH}e|%{Destination}i|%{Overwrite}i|%{If-None-Match}i|%{Content-Length}i\" "
        "marlin\nCustomLog %1/logs/access.log marlin\n"
        "DocumentRoot %1/htdocs\nDavLockDB %1/logs/davlock\n"
        "SSLEngine on\nSSLCertificateFile %1/server.pem\nSSLCertificateKeyFile %1/server.key\n"
        "<Location /dav>\n  Dav On\n  AuthType Basic\n  AuthName \"Marlin test\"\n"
        "  AuthUserFile %1/users\n  Require valid-user\n</Location>\n")
                             .arg(m_folder)
                             .arg(m_port)
        + other;
    // A non-empty m_conf tells stop() that there may be a server to end, even when the start below
    // fails.
    m_conf = m_folder + QStringLiteral("/httpd.conf");
    if (!writeFile(m_conf, conf.toUtf8())
        || !runWithInput(QStringLiteral("apache2"), {QStringLiteral("-f"), m_conf, QStringLiteral("-k"), QStringLiteral("start")}))
        return false;
    const QDeadlineTimer deadline(20000);
    // The start command can return before the port answers, so plain TCP connections are tried for
    // up to 20 seconds.
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

QString DavServer::url(const QString& user, const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("webdavs"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setUserName(user);
    // The path is appended as it is, so it must begin with a slash and be encoded already:
    // "/dav/a%20b" for a file named "a b".
    return url.toString() + path;
}

void DavServer::stop()
{
    if (!m_conf.isEmpty()) {
        runWithInput(QStringLiteral("apache2"), {QStringLiteral("-f"), m_conf, QStringLiteral("-k"), QStringLiteral("stop")});
        // apache2 -k stop returns before the server has gone.
        const QDeadlineTimer deadline(20000);
        // Apache removes its pid file when it ends, so the file's absence shows that the server is
        // gone.
        while (QFile::exists(m_folder + QStringLiteral("/httpd.pid")) && !deadline.hasExpired())
            QThread::msleep(50);
        m_conf.clear();
    }
    // MNT_DETACH takes the folder out of view at once, even while some program still has files
    // open in it.
    if (m_certsBound) {
        ::umount2("/etc/ssl/certs", MNT_DETACH);
        m_certsBound = false;
    }
}

} // namespace MarlinTest
