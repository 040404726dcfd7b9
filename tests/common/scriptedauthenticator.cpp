/*
 * Records each question, then hands out the next queued answer, so that a test can check what was
 * asked and in which order.
 */
#include "scriptedauthenticator.h"

namespace MarlinTest {

QString ScriptedAuthenticator::getAuth(bool ask, const QString& title, const QString& text,
                                       QString* user, bool* userChanged, bool* canceled)
{
    // Copied before the answer is applied, so the record holds the user name as offered.
    questions.append({ask, title, text, *user});
    resources.append(QStringList{protocol(), domain(), server(), object()}.join(QLatin1Char('|')));
    const Answer answer = answers.isEmpty() ? cancel() : answers.takeFirst();
    *userChanged = false;
    *canceled = answer.cancel;
    if (answer.cancel)
        return QString();
    // A new name equal to the current one is not reported as a change.
    if (!answer.newUser.isNull() && answer.newUser != *user) {
        *user = answer.newUser;
        *userChanged = true;
    }
    return answer.password;
}

bool ScriptedAuthenticator::yesNoQuestion(const QString& title, const QString& text)
{
    Q_UNUSED(title)
    yesNoQuestions.append(text);
    return yesNoAnswers.isEmpty() ? false : yesNoAnswers.takeFirst();
}

} // namespace MarlinTest
