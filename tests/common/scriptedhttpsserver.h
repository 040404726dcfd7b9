#pragma once

// An HTTPS responder on 127.0.0.1 for what a real server cannot be made to
// do: it records every raw request and answers from a table, in order.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QUrl>

class QSslSocket;

namespace MarlinTest {

class ScriptedHttpsServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        // The request target as sent, still percent-encoded.
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray raw;
        // Null when the header was not sent; names compare without case.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        // Never answers; the connection stays open.
        bool silent = false;
        // Closes the connection without an answer.
        bool drop = false;
    };

    static Answer reply(int status, const QByteArray& body = QByteArray(),
                        const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        Answer answer;
        answer.status = status;
        answer.body = body;
        answer.headers = headers;
        return answer;
    }
    static Answer silence()
    {
        Answer answer;
        answer.silent = true;
        return answer;
    }
    static Answer dropConnection()
    {
        Answer answer;
        answer.drop = true;
        return answer;
    }

    // The certificate and key in PEM files.
    bool setCertificate(const QString& certificatePath, const QString& keyPath);
    bool listenLocal();
    // "https://127.0.0.1:port" followed by path, with the scheme given.
    QUrl url(const QString& path, const QString& scheme = QStringLiteral("https")) const;

    // Answered in order; with none left, 500.
    QList<Answer> answers;
    QList<Request> requests;

Q_SIGNALS:
    void requestReceived();

protected:
    void incomingConnection(qintptr handle) override;

private:
    void readFrom(QSslSocket* socket);

    QSslCertificate m_certificate;
    QSslKey m_key;
};

} // namespace MarlinTest
