// Mount keys of URLs and the FUSE registry's reading of mount-table lines.
// Part 1 is a URL: its key and the path below it are made without fault, and
// a password never enters the key. Parts 2 to 4 are a user name, a host
// and a port: when a mount job would accept them, the folder it names, as
// the mount table shows it, must give back the job's own key (FTP, SFTP,
// SFTP home by the first byte of part 5). Part 6 is a mount-table text read
// as the registry reads it at start.

#include "fusemountsmanager.h"
#include "fuzzsupport.h"
#include "mounting/mountkey.h"
#include "mounting/procmountsinfo_p.h"

#include <QFile>
#include <QUrl>

using namespace Marlin;

namespace {

const QString mountRoot = QStringLiteral("/run/user/1000/marlin-vfs");

// The mount table's escapes of a mount point.
QByteArray escaped(const QByteArray& path)
{
    QByteArray out;
    for (const char c : path) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\')
            out += '\\' + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
        else
            out += c;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 6);
    const QUrl url(QString::fromUtf8(parts.at(0)), QUrl::TolerantMode);
    const QString key = mountKeyForUrl(url);
    pathBelowMountKey(url);
    decodedUrlPath(url);
    if (url.isValid() && !url.host().isEmpty() && !url.password().isEmpty())
        MARLIN_FUZZ_CHECK(QUrl(key).password().isEmpty(), key);

    if (parts.size() >= 5 && !parts.at(4).isEmpty()) {
        const int kind = uchar(parts.at(4).at(0)) % 3;
        const bool ftp = kind == 0;
        const QString forbidden = ftp ? QStringLiteral(",:\\@") : QStringLiteral(",:@~");
        QUrl u;
        u.setScheme(ftp ? QStringLiteral("ftp") : QStringLiteral("sftp"));
        if (!parts.at(1).isEmpty())
            u.setUserName(QString::fromUtf8(parts.at(1)), QUrl::DecodedMode);
        if (u.userName().isEmpty())
            u.setUserName(QString());
        u.setHost(QString::fromUtf8(parts.at(2)), QUrl::DecodedMode);
        bool portOk = false;
        const int port = parts.at(3).toInt(&portOk);
        if (portOk && port >= 0 && port <= 65535)
            u.setPort(port);
        u.setPath(kind == 2 ? QStringLiteral("/~/x") : QStringLiteral("/x"));
        const QString user = u.userName(QUrl::FullyDecoded);
        const QString host = u.host(QUrl::FullyDecoded);
        if (u.isValid() && !host.isEmpty() && isSafeMountUrlValue(user, forbidden)
            && isSafeMountUrlValue(host, forbidden)) {
            QString name = user.isEmpty() ? host : user + QLatin1Char('@') + host;
            if (u.port() != -1)
                name += QLatin1Char(':') + QString::number(u.port());
            if (kind == 2)
                name += QLatin1Char('~');
            const QString folder = mountRoot + (ftp ? QStringLiteral("/ftp/") : QStringLiteral("/sftp/")) + name;
            const QByteArray line = (ftp ? QByteArray("curlftpfs#ftp://h/ ") : QByteArray("u@h: "))
                + escaped(QFile::encodeName(folder)) + (ftp ? " fuse" : " fuse.sshfs") + " rw 0 0\n";
            const QList<ProcMountsInfoRecord> records = ProcMountsInfoPrivate::parseTable(line);
            MARLIN_FUZZ_CHECK(records.size() == 1, QString::fromUtf8(line));
            const QString rebuilt = FuseMountsManager::keyForRecord(records.at(0), mountRoot);
            MARLIN_FUZZ_CHECK(rebuilt == mountKeyForUrl(u), rebuilt + QLatin1Char(' ') + mountKeyForUrl(u));
        }
    }

    if (parts.size() >= 6) {
        for (const ProcMountsInfoRecord& record : ProcMountsInfoPrivate::parseTable(parts.at(5))) {
            const QString rebuilt = FuseMountsManager::keyForRecord(record, mountRoot);
            MARLIN_FUZZ_CHECK(rebuilt.isEmpty() || rebuilt.endsWith(QLatin1Char('/')), rebuilt);
        }
    }
    return 0;
}
