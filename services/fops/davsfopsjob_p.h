#pragma once

#include "davsfopsjob.h"
#include "davsnetworkaccess.h"
#include "entry.h"

#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrl>

namespace Marlin {

class DavsFOpsJobPrivate
{
public:
    enum DavsState {
        DavsIdle = 0,
        DavsCheckDestination = 1,
        DavsPrepare = 2,
        DavsIterate = 3,
        DavsSuspended = 4,
        DavsAnswerThenIterate = 5,
        DavsFinish = 6,
        DavsAnswerThenFinish = 7,
        // finished() was emitted: nothing happens any more.
        DavsDone = 8,
    };

    explicit DavsFOpsJobPrivate(DavsFOpsJob* job, const QSharedPointer<Authenticator>& authenticator);

    void setState(int next);
    void checkDestination();
    void destinationReplied(QNetworkReply* reply, int status);
    void startRequest(QNetworkReply* started, const DavsFOpsJob::ReplyHandler& handler);
    void addRequestHeaders(QNetworkRequest* request) const;
    void runHandler();
    void dropReply();
    void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    QUrl httpsUrl() const;

    DavsFOpsJob* const q;
    QSharedPointer<Authenticator> authenticator;
    Entry destination;
    QUrl url;
    QString displayUrl;
    int state = DavsIdle;
    QTimer stateTimer;
    QNetworkReply* reply = nullptr;
    int httpStatus = 0;
    DavsFOpsJob::ReplyHandler replyHandler;
    QByteArray authHeader;
    DavsNetworkAccess network;
    // The user of the last login, whose password a 401 clears.
    QString user;
    // The phase a suspension interrupted, which the release resumes.
    int resumeState = DavsIterate;
    // A question, error or notice is shown and waits for its answer.
    bool answerPending = false;
};

} // namespace Marlin
