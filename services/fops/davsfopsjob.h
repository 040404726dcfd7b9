#pragma once

#include "fopsjob.h"

#include <QSharedPointer>

#include <functional>

class QIODevice;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

namespace Marlin {

class Authenticator;
class DavsFOpsJobPrivate;

// Base of the jobs that change a WebDAV server. The server's folders are
// read through their kio-fuse mount, but every change goes to the server as
// one HTTPS request at a time. The job checks the destination (login and a
// PROPFIND), lets the subclass prepare its list and then send one request
// per step; every end re-reads the destination in all processes.
class DavsFOpsJob : public FOpsJob
{
    Q_OBJECT
public:
    using ReplyHandler = std::function<void(QNetworkReply* reply, int status)>;

    DavsFOpsJob(const QSharedPointer<Authenticator>& authenticator, QObject* parent);
    ~DavsFOpsJob() override;

    // Only before the start. url is the folder's remote URL as kio-fuse
    // reports it ("davs" or "webdavs").
    void setDestination(const Entry& destination, const QUrl& url);

public Q_SLOTS:
    void start() override;
    void suspend() override;
    void release() override;
    void cancel() override;
    void reply(const QVariant& mode) override;

protected:
    void processPair(const PathAnalyzerPair& pair, int yesMask, int skipMask) final;

    virtual void prepare();
    // Sends the next request, or finishes when nothing is left.
    virtual void doNextIteration() = 0;
    virtual bool isCountable() const;
    virtual void applyReply(int mode);
    virtual void bytesUploaded(qint64 sent);

    bool isIdle() const;
    // done of total in percent, 0 while nothing is known.
    static int percentOf(qint64 done, qint64 total);
    Entry destination() const;
    QString displayUrl() const;
    // The URL of an item of the destination, named by the last section of
    // its local path: percent-encoded from the name's bytes, a folder's
    // ending with "/".
    QUrl itemUrl(const Entry& entry, bool isDir) const;
    // The same item as the user sees it.
    QString itemDisplayName(const Entry& entry, bool isDir) const;
    // The destination's URL as kio-fuse reports it, without trailing "/".
    QUrl destinationUrl() const;
    // The last section of the entry's local path as bytes, which is what
    // the server knows the item by.
    static QByteArray nameBytes(const Entry& entry);
    // parent with name percent-encoded from its bytes appended, a folder's
    // ending with "/".
    static QUrl appendName(const QUrl& parent, const QByteArray& name, bool isDir);
    // What a request is sent to: the scheme "https" and no login, which
    // goes only in the Authorization header.
    static QUrl requestUrl(const QUrl& url);
    // Whether entry's local path lies directly in the destination folder.
    bool isInDestination(const Entry& entry) const;

    void sendDelete(QNetworkRequest request, const ReplyHandler& handler);
    void sendPut(QNetworkRequest request, QIODevice* data, const ReplyHandler& handler);
    void sendCustom(QNetworkRequest request, const QByteArray& verb, const QByteArray& body,
                    const ReplyHandler& handler);

    // Transitions; a handler ends with one of them.
    void continueIteration();
    void ask(const QString& text);
    void reportError(const QString& text);
    void reportFatalThenFinish(const QString& text);
    void finish();

private Q_SLOTS:
    void slotStateTimer();
    void slotNetworkReply(QNetworkReply* reply);

private:
    Q_DISABLE_COPY(DavsFOpsJob)
    DavsFOpsJobPrivate* const d;
    friend class DavsFOpsJobPrivate;
};

} // namespace Marlin
