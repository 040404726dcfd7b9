#pragma once

// An authenticator that gives queued answers and records every question,
// for the tests of the network jobs.

#include "mounting/authenticator.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace MarlinTest {

class ScriptedAuthenticator : public Marlin::Authenticator
{
public:
    struct Answer
    {
        QString password;
        // Replaces the user name when not null.
        QString newUser;
        bool cancel = false;
    };
    struct Question
    {
        bool ask;
        QString title;
        QString text;
        QString user;
    };

    static Answer password(const QString& password) { return {password, QString(), false}; }
    static Answer changeUser(const QString& user, const QString& password = QString())
    {
        return {password, user, false};
    }
    static Answer cancel() { return {QString(), QString(), true}; }

    // Answers in order; with none left, a question is cancelled.
    QList<Answer> answers;
    QList<bool> yesNoAnswers;

    QList<Question> questions;
    QStringList yesNoQuestions;
    QStringList clearedPasswords;
    int approvals = 0;
    // The resources described before each question, as "protocol|domain|server|object".
    QStringList resources;

    QString getAuth(bool ask, const QString& title, const QString& text, QString* user,
                    bool* userChanged, bool* canceled) override;
    void clearPassword(const QString& user) override { clearedPasswords.append(user); }
    void approveLastPassword() override { ++approvals; }
    bool yesNoQuestion(const QString& title, const QString& text) override;
};

} // namespace MarlinTest
