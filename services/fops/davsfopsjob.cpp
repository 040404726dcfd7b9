/*
 * Runs a WebDAV job as a chain of phases: check the login and the folder, prepare, iterate over
 * the items, finish. Setting a phase starts a zero-length timer, and slotStateTimer() does that
 * phase's work from the event loop. One request is in flight at a time; its handler, kept beside
 * the reply, chooses the next phase. A question stops the chain until reply() brings the answer,
 * and suspend(), release() and cancel() work by changing the phase. Subclasses supply prepare(),
 * doNextIteration() and applyReply().
 */
#include "davsfopsjob.h"
#include "davsfopsjob_p.h"

#include "mounting/authenticator.h"
#include "runtime/core.h"
#include "vfs.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>

namespace Marlin {

namespace {

const char propfindBody[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                            "<propfind xmlns=\"DAV:\">\n"
                            "  <prop>\n"
                            "    <resourcetype/>\n"
                            "  </prop>\n"
                            "</propfind>\n";

// A lone slash stays, as it names the root: "/a/b//" becomes "/a/b", but "/" is unchanged.
QString stripSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

DavsFOpsJobPrivate::DavsFOpsJobPrivate(DavsFOpsJob* job, const QSharedPointer<Authenticator>& auth)
    : q(job), authenticator(auth)
{
}

// Restarting the timer even for an unchanged phase is what repeats a step: setting DavsIterate
// again begins the next item. The work starts after the caller has returned to the event loop, not
// inside this call.
void DavsFOpsJobPrivate::setState(int next)
{
    state = next;
    stateTimer.start();
}

QUrl DavsFOpsJobPrivate::httpsUrl() const
{
    return DavsFOpsJob::requestUrl(url);
}

void DavsFOpsJobPrivate::addRequestHeaders(QNetworkRequest* request) const
{
    request->setHeader(QNetworkRequest::UserAgentHeader,
                       QStringLiteral("Mozilla/5.0 (X11) marlin/%1").arg(Core::version()).toUtf8());
    // The login travels in this header because requestUrl() takes the user out of the URL. Without
    // a login and password no header is sent.
    if (!authHeader.isEmpty())
        request->setRawHeader("Authorization", authHeader);
}

// Takes over the new reply as the current one. Replies are not deleted automatically here, so one
// still held is released first.
void DavsFOpsJobPrivate::startRequest(QNetworkReply* started, const DavsFOpsJob::ReplyHandler& handler)
{
    if (reply)
        reply->deleteLater();
    reply = started;
    httpStatus = 0;
    replyHandler = handler;
}

// The members are cleared before the handler is called, because the handler may send the next
// request, which fills them again; clearing them afterwards would lose that request. The finished
// reply outlives the call, so the handler can still read its body.
void DavsFOpsJobPrivate::runHandler()
{
    QNetworkReply* finished = reply;
    const int status = httpStatus;
    const DavsFOpsJob::ReplyHandler handler = replyHandler;
    reply = nullptr;
    httpStatus = 0;
    replyHandler = nullptr;
    handler(finished, status);
    finished->deleteLater();
}

void DavsFOpsJobPrivate::dropReply()
{
    if (reply) {
        QNetworkReply* dropped = reply;
        // Cleared before abort(), which emits finished() at once: slotNetworkReply() then no
        // longer takes the reply for the current one, and its handler does not run.
        reply = nullptr;
        dropped->abort();
        dropped->deleteLater();
    }
    httpStatus = 0;
    replyHandler = nullptr;
}

void DavsFOpsJobPrivate::checkDestination()
{
    Q_EMIT q->progress(DavsFOpsJob::tr("Connecting to %1").arg(displayUrl), false);
    QString login = url.userName(QUrl::FullyDecoded);
    bool userChanged = false;
    bool cancelled = false;
    // The login dialog runs an event loop of its own, in which the job may
    // be cancelled or suspended.
    QPointer<DavsFOpsJob> guard(q);
    // The job may go while the dialog is shown; the authenticator may not.
    const QSharedPointer<Authenticator> keep = authenticator;
    const QString password = keep->getAuth(
        true, DavsFOpsJob::tr("Access denied"),
        // The text has no place for the user: it goes after it.
        DavsFOpsJob::tr("Enter host password for user:") + QLatin1Char(' ') + login, &login,
        &userChanged, &cancelled);
    // The guard is tested first, since the state cannot be read once the job is gone. A phase
    // other than the check means the job was cancelled or suspended meanwhile, and the login just
    // entered is dropped.
    if (!guard || state != DavsCheckDestination)
        return;
    if (cancelled) {
        q->cancel();
        return;
    }
    // The password belongs to the user it was asked for, so a changed user starts the check again
    // with the new name in the URL.
    if (userChanged) {
        url.setUserName(login);
        setState(DavsCheckDestination);
        return;
    }
    // Kept so that a 401 can clear the password of the user that was actually sent.
    user = login;
    if (!login.isEmpty() || !password.isEmpty())
        authHeader = QByteArrayLiteral("Basic ")
            + QStringLiteral("%1:%2").arg(login, password).toLocal8Bit().toBase64();

    QNetworkRequest request(httpsUrl());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/xml; charset=\"utf-8\""));
    // Depth 0 asks about the folder itself and not its contents, which is enough to learn whether
    // it is a collection.
    request.setRawHeader("Depth", "0");
    // The size is taken without the terminating zero byte, which must not become part of the XML.
    q->sendCustom(request, "PROPFIND", QByteArray(propfindBody, sizeof(propfindBody) - 1),
                  [this](QNetworkReply* finished, int status) { destinationReplied(finished, status); });
}

void DavsFOpsJobPrivate::destinationReplied(QNetworkReply* finished, int status)
{
    if (status == 401) {
        // Asking again must not hand back the password just refused.
        authenticator->clearPassword(user);
        // The phase stays DavsCheckDestination: the pending answer holds the timer's step back,
        // and reply() then starts the check anew, login included.
        answerPending = true;
        Q_EMIT q->fatal2(DavsFOpsJob::tr("%1\nAccess dennied.\nRetry?").arg(displayUrl));
        return;
    }
    // The status alone does not settle it, as a plain file can answer PROPFIND too. The body must
    // also hold a collection element in one of these three spellings.
    if (status == 200 || status == 207) {
        const QByteArray body = finished->readAll();
        if (body.contains("<collection/>") || body.contains("<D:collection/>")
            || body.contains("<d:collection/>")) {
            // Approved only now that the server has accepted the login and the folder is known to
            // be one.
            authenticator->approveLastPassword();
            setState(DavsPrepare);
            return;
        }
    }
    answerPending = true;
    Q_EMIT q->fatal2(DavsFOpsJob::tr("Failed to connect with\n %1\nRetry?").arg(displayUrl));
}

// The errors are not ignored, so the connection fails. The phase set by the report also keeps the
// failed reply's handler from running, which would ask a second question about the same failure.
void DavsFOpsJobPrivate::sslErrors(QNetworkReply*, const QList<QSslError>& errors)
{
    if (state == DavsFinish || state == DavsDone || state == DavsAnswerThenFinish)
        return;
    QStringList texts;
    for (const QSslError& error : errors)
        texts.append(error.errorString());
    q->reportFatalThenFinish(DavsFOpsJob::tr("Connection failed, ssl error:\n%1").arg(texts.join(QLatin1Char('\n'))));
}

DavsFOpsJob::DavsFOpsJob(const QSharedPointer<Authenticator>& authenticator, QObject* parent)
    : FOpsJob(parent), d(new DavsFOpsJobPrivate(this, authenticator))
{
    d->stateTimer.setSingleShot(true);
    d->stateTimer.setInterval(0);
    connect(&d->stateTimer, &QTimer::timeout, this, &DavsFOpsJob::slotStateTimer);
    // A redirect is not followed but reaches the handler with its own 3xx status.
    d->network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    d->network.setAutoDeleteReplies(false);
    connect(&d->network, &QNetworkAccessManager::finished, this, &DavsFOpsJob::slotNetworkReply);
    connect(&d->network, &QNetworkAccessManager::sslErrors, this,
            [this](QNetworkReply* reply, const QList<QSslError>& errors) { d->sslErrors(reply, errors); });
}

DavsFOpsJob::~DavsFOpsJob()
{
    // Must come before the private part is deleted: aborting the reply calls back into
    // slotNetworkReply(), which reads it.
    d->dropReply();
    delete d;
}

void DavsFOpsJob::setDestination(const Entry& destination, const QUrl& url)
{
    if (d->state != DavsFOpsJobPrivate::DavsIdle)
        return;
    d->destination = destination;
    d->url = url;
    // The path is cut and set again in decoded form, so a percent sign in a folder name is encoded
    // once. "/dav/docs/" becomes "/dav/docs"; appendName() puts the slash back.
    if (d->url.path().endsWith(QLatin1Char('/')))
        d->url.setPath(d->url.path(QUrl::FullyDecoded).chopped(1), QUrl::DecodedMode);
    d->displayUrl = d->url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveFragment
                                           | QUrl::StripTrailingSlash);
    d->authenticator->setResource(url.scheme(), QString(), url.host(), QString());
}

void DavsFOpsJob::start()
{
    if (d->state != DavsFOpsJobPrivate::DavsIdle)
        return;
    // This is the base job's state; the phase in the private part is separate and drives the
    // timer.
    setState(StateRunning);
    d->setState(DavsFOpsJobPrivate::DavsCheckDestination);
}

void DavsFOpsJob::slotStateTimer()
{
    switch (d->state) {
    case DavsFOpsJobPrivate::DavsCheckDestination:
        if (!d->reply && !d->answerPending)
            d->checkDestination();
        break;
    case DavsFOpsJobPrivate::DavsPrepare:
        prepare();
        // prepare() may have cancelled the job, suspended it or asked something. The phase set by
        // that must not be overwritten with DavsIterate.
        if (d->state != DavsFOpsJobPrivate::DavsPrepare)
            break;
        Q_EMIT progress(QString(), isCountable());
        d->setState(DavsFOpsJobPrivate::DavsIterate);
        break;
    case DavsFOpsJobPrivate::DavsIterate:
        if (d->reply && d->reply->isFinished() && d->replyHandler)
            d->runHandler();
        // Tested again because the handler may have sent another request or left the phase; only
        // an idle iteration starts an item.
        if (!d->reply && d->state == DavsFOpsJobPrivate::DavsIterate)
            doNextIteration();
        break;
    case DavsFOpsJobPrivate::DavsFinish:
        // Assigned directly, since setState() would start the timer again for a phase that has no
        // work. A cancelled job passes here as well, so its watchers are told and finished()
        // follows cancelled().
        d->state = DavsFOpsJobPrivate::DavsDone;
        d->dropReply();
        if (VFS* vfs = VFS::ptr())
            vfs->notifyAllWatchers(EntryList() << d->destination);
        setState(StateFinished);
        Q_EMIT finished();
        break;
    default:
        break;
    }
}

void DavsFOpsJob::slotNetworkReply(QNetworkReply* reply)
{
    if (reply != d->reply)
        return;
    // A refused login ends with an error of its own while the server's
    // status is there: only a reply without an answer counts as 0.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    d->httpStatus = status.isValid() ? status.toInt() : 0;
    if ((d->state == DavsFOpsJobPrivate::DavsCheckDestination
         || d->state == DavsFOpsJobPrivate::DavsIterate)
        && d->replyHandler && reply->isFinished())
        d->runHandler();
}

void DavsFOpsJob::reply(const QVariant& mode)
{
    // An answer that comes twice, or after cancel() has withdrawn the question, has no effect.
    if (!d->answerPending)
        return;
    d->answerPending = false;
    // Comes before the phase changes, so the subclass has moved past a skipped item or kept it for
    // another try when the iteration resumes.
    applyReply(mode.toInt());
    Q_EMIT progress(QString(), isCountable());
    switch (d->state) {
    case DavsFOpsJobPrivate::DavsAnswerThenIterate:
        d->setState(DavsFOpsJobPrivate::DavsIterate);
        break;
    case DavsFOpsJobPrivate::DavsAnswerThenFinish:
        d->setState(DavsFOpsJobPrivate::DavsFinish);
        break;
    case DavsFOpsJobPrivate::DavsCheckDestination:
        d->setState(DavsFOpsJobPrivate::DavsCheckDestination);
        break;
    case DavsFOpsJobPrivate::DavsSuspended:
        // Answered while suspended: the release goes on from the answer.
        if (d->resumeState == DavsFOpsJobPrivate::DavsAnswerThenIterate)
            d->resumeState = DavsFOpsJobPrivate::DavsIterate;
        else if (d->resumeState == DavsFOpsJobPrivate::DavsAnswerThenFinish)
            d->resumeState = DavsFOpsJobPrivate::DavsFinish;
        break;
    default:
        break;
    }
}

void DavsFOpsJob::suspend()
{
    switch (d->state) {
    case DavsFOpsJobPrivate::DavsIdle:
    case DavsFOpsJobPrivate::DavsSuspended:
    case DavsFOpsJobPrivate::DavsFinish:
    case DavsFOpsJobPrivate::DavsDone:
        return;
    case DavsFOpsJobPrivate::DavsCheckDestination:
    case DavsFOpsJobPrivate::DavsPrepare:
    case DavsFOpsJobPrivate::DavsAnswerThenIterate:
    case DavsFOpsJobPrivate::DavsAnswerThenFinish:
        // Continue goes on with the interrupted phase, never past it.
        d->resumeState = d->state;
        break;
    default:
        d->resumeState = DavsFOpsJobPrivate::DavsIterate;
        break;
    }
    // The interrupted request is sent again: its item stays the current one.
    d->dropReply();
    d->setState(DavsFOpsJobPrivate::DavsSuspended);
    setState(StateSuspended);
    Q_EMIT suspended();
}

void DavsFOpsJob::release()
{
    if (d->state != DavsFOpsJobPrivate::DavsSuspended)
        return;
    setState(StateRunning);
    // If the question is still open, the restored phase has no step in slotStateTimer() and the
    // job goes on waiting for reply().
    d->setState(d->resumeState);
    Q_EMIT released();
}

// Also works while suspended or before the start. The end itself comes from the timer, after
// cancelled() has been emitted.
void DavsFOpsJob::cancel()
{
    if (d->state == DavsFOpsJobPrivate::DavsFinish || d->state == DavsFOpsJobPrivate::DavsDone)
        return;
    d->answerPending = false;
    d->dropReply();
    d->setState(DavsFOpsJobPrivate::DavsFinish);
    setState(StateCancelled);
    Q_EMIT cancelled();
}

void DavsFOpsJob::processPair(const PathAnalyzerPair&, int, int)
{
}

void DavsFOpsJob::prepare()
{
}

bool DavsFOpsJob::isCountable() const
{
    return false;
}

void DavsFOpsJob::applyReply(int)
{
}

void DavsFOpsJob::bytesUploaded(qint64)
{
}

bool DavsFOpsJob::isIdle() const
{
    return d->state == DavsFOpsJobPrivate::DavsIdle;
}

// Multiplies first, as the integer division would otherwise give 0 until the end: 300 of 700 is
// 30000 / 700 = 42. More than the total, such as 800 of 700, is held at 100, and an empty total
// gives 0.
int DavsFOpsJob::percentOf(qint64 done, qint64 total)
{
    if (total <= 0)
        return 0;
    return int(std::min<qint64>(100, done * 100 / total));
}

Entry DavsFOpsJob::destination() const
{
    return d->destination;
}

QString DavsFOpsJob::displayUrl() const
{
    return d->displayUrl;
}

QUrl DavsFOpsJob::itemUrl(const Entry& entry, bool isDir) const
{
    return appendName(d->httpsUrl(), nameBytes(entry), isDir);
}

QUrl DavsFOpsJob::destinationUrl() const
{
    return d->url;
}

// Works on the bytes of the file name as stored on disk, so that appendName() encodes just those.
// "/mnt/dav/a b/" gives "a b".
QByteArray DavsFOpsJob::nameBytes(const Entry& entry)
{
    QByteArray path = QFile::encodeName(entry.localPath());
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path.mid(path.lastIndexOf('/') + 1);
}

QUrl DavsFOpsJob::appendName(const QUrl& parent, const QByteArray& name, bool isDir)
{
    QUrl item = parent;
    QByteArray path = item.path(QUrl::FullyEncoded).toLatin1();
    if (!path.endsWith('/'))
        path += '/';
    // Encodes the reserved characters too, so a name cannot start a query or a fragment: "50%#1"
    // becomes "50%25%231". The parent's path is already encoded and is left as it is. A folder's
    // URL ends in a slash.
    path += name.toPercentEncoding();
    if (isDir && !path.endsWith('/'))
        path += '/';
    item.setPath(QString::fromLatin1(path), QUrl::TolerantMode);
    return item;
}

QUrl DavsFOpsJob::requestUrl(const QUrl& url)
{
    QUrl https = url;
    https.setScheme(QStringLiteral("https"));
    // With a user in the URL the network layer answers every 401 itself
    // with an empty password.
    https.setUserInfo(QString());
    return https;
}

QString DavsFOpsJob::itemDisplayName(const Entry& entry, bool isDir) const
{
    QString name = d->displayUrl;
    if (!name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    name += QFile::decodeName(nameBytes(entry));
    if (isDir && !name.endsWith(QLatin1Char('/')))
        name += QLatin1Char('/');
    return name;
}

// Accepts direct children only, by comparing paths as text. For the folder "/mnt/dav",
// "/mnt/dav/a" has its last slash at 8 and its first 8 bytes match; "/mnt/dav/sub/a" is refused.
// An item right below the root has its slash at 0, where one byte is kept to compare with "/".
bool DavsFOpsJob::isInDestination(const Entry& entry) const
{
    const QByteArray path = QFile::encodeName(stripSlash(entry.localPath()));
    const QByteArray folder = QFile::encodeName(stripSlash(d->destination.localPath()));
    const int slash = path.lastIndexOf('/');
    if (folder.isEmpty() || slash < 0 || slash + 1 >= path.size())
        return false;
    const QByteArray name = path.mid(slash + 1);
    // These would name the folder itself or its parent in the request's URL.
    if (name == "." || name == "..")
        return false;
    return path.left(slash == 0 ? 1 : slash) == folder;
}

void DavsFOpsJob::sendDelete(QNetworkRequest request, const ReplyHandler& handler)
{
    d->addRequestHeaders(&request);
    d->startRequest(d->network.deleteResource(request), handler);
}

void DavsFOpsJob::sendPut(QNetworkRequest request, QIODevice* data, const ReplyHandler& handler)
{
    d->addRequestHeaders(&request);
    QNetworkReply* started = d->network.put(request, data);
    connect(started, &QNetworkReply::uploadProgress, this, [this, started](qint64 sent, qint64) {
        // Progress of a reply already dropped or replaced must not count for the current item. The
        // number is the bytes sent in this request, not in the whole job.
        if (started == d->reply)
            bytesUploaded(sent);
    });
    d->startRequest(started, handler);
}

void DavsFOpsJob::sendCustom(QNetworkRequest request, const QByteArray& verb, const QByteArray& body,
                             const ReplyHandler& handler)
{
    d->addRequestHeaders(&request);
    d->startRequest(d->network.sendCustomRequest(request, verb, body), handler);
}

// Going through the timer lets a long run of skipped items pass without nesting one call in
// another.
void DavsFOpsJob::continueIteration()
{
    d->setState(DavsFOpsJobPrivate::DavsIterate);
}

void DavsFOpsJob::ask(const QString& text)
{
    // The flag and the phase are set before the signal, because a slot may call reply() directly
    // from it.
    d->answerPending = true;
    d->setState(DavsFOpsJobPrivate::DavsAnswerThenIterate);
    Q_EMIT question(text);
}

void DavsFOpsJob::reportError(const QString& text)
{
    d->answerPending = true;
    d->setState(DavsFOpsJobPrivate::DavsAnswerThenIterate);
    Q_EMIT error(text);
}

void DavsFOpsJob::reportFatalThenFinish(const QString& text)
{
    d->answerPending = true;
    d->setState(DavsFOpsJobPrivate::DavsAnswerThenFinish);
    Q_EMIT fatal2(text);
}

// Returns before the job has ended: the timer's last step tells the watchers and emits finished().
void DavsFOpsJob::finish()
{
    d->setState(DavsFOpsJobPrivate::DavsFinish);
}

} // namespace Marlin
