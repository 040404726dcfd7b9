/*
 * Answers credential requests from the cheapest source first: the last login handed out, then the
 * stored logins, then a dialog. The caller reports back: clearPassword() marks a login as refused,
 * and approveLastPassword() stores the last one if it is new. m_rejectedUsers links these calls by
 * keeping a refused user from being looked up in the store again.
 */
#include "places/guiauthenticator.h"

#include "places/authdialog.h"
#include "places/findnetpasswordjob.h"
#include "places/setnetpasswordjob.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace Marlin {

namespace {

// A window without a parent opens in the middle of the primary screen, at
// its own size or, with fitContents, at the size its contents ask for.
void centreWithoutParent(QWidget* window, bool fitContents)
{
    if (window->parentWidget())
        return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Resizing has to come before centring, which uses the size of the frame.
    if (fitContents)
        window->adjustSize();
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace

GuiAuthenticator::GuiAuthenticator(QWidget* parent)
    : m_parent(parent)
{
}

GuiAuthenticator::~GuiAuthenticator() = default;

QString GuiAuthenticator::getAuth(bool askUser, const QString& title, const QString& prompt,
                                  QString* user, bool* userChanged, bool* cancelled)
{
    *userChanged = false;
    *cancelled = false;

    if (!m_lastUser.isEmpty() && *user == m_lastUser && !m_lastPassword.isEmpty())
        return m_lastPassword;

    // For a rejected user the lookup is skipped, since it could bring back the password that was
    // just refused.
    if (user->isEmpty() || !m_rejectedUsers.contains(*user))
        tryGetAuths();

    if (!user->isEmpty()) {
        const QString password = m_logins.value(*user);
        // An unknown user and a stored empty password look the same here; both go on to the
        // dialog.
        if (!password.isEmpty()) {
            m_lastUser = *user;
            m_lastPassword = password;
            return password;
        }
    } else if (!m_logins.isEmpty()) {
        // QMap sorts by key, so of the users "beta" and "alpha" the caller gets "alpha".
        const auto first = m_logins.constBegin();
        *user = first.key();
        *userChanged = true;
        m_lastUser = first.key();
        m_lastPassword = first.value();
        return m_lastPassword;
    }

    if (!askUser) {
        *cancelled = true;
        return QString();
    }

    AuthDialog dialog(m_parent);
    dialog.setWindowTitle(title);
    dialog.setMessage(prompt);
    dialog.setValues(*user, QString());
    centreWithoutParent(&dialog, false);
    if (dialog.exec() != QDialog::Accepted) {
        *cancelled = true;
        // After a cancelled dialog the previous login must not be handed out by the next call.
        m_lastUser.clear();
        m_lastPassword.clear();
        return QString();
    }
    if (dialog.user() != *user) {
        *user = dialog.user();
        *userChanged = true;
    }
    m_lastUser = *user;
    m_lastPassword = dialog.password();
    m_rejectedUsers.remove(*user);
    return m_lastPassword;
}

void GuiAuthenticator::clearPassword(const QString& user)
{
    // The user name stays, but the empty password stops getAuth() from reusing the pair.
    if (user == m_lastUser)
        m_lastPassword.clear();
    m_logins.remove(user);
    m_rejectedUsers.insert(user);
}

void GuiAuthenticator::approveLastPassword()
{
    // A password that came from the store equals the known one and is not written again.
    if (m_logins.value(m_lastUser) != m_lastPassword)
        setAuth(m_lastUser, m_lastPassword);
}

bool GuiAuthenticator::yesNoQuestion(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    m_parent);
    centreWithoutParent(&box, true);
    // Closing the box without choosing Yes counts as no.
    return box.exec() == QMessageBox::Yes;
}

void GuiAuthenticator::setAuth(const QString& user, const QString& password)
{
    auto* job = new SetNetPasswordJob(protocol(), domain(), server(), object(), user, password);
    job->exec();
    m_rejectedUsers.clear();
}

void GuiAuthenticator::tryGetAuths()
{
    auto* job = new FindNetPasswordJob(protocol(), domain(), server(), object(), nullptr);
    // A failed lookup leaves the known logins and the rejected users as they were.
    if (!job->exec())
        return;
    // The job deletes itself through the event loop after exec(), so its result is copied at once.
    m_logins = job->logins();
    m_rejectedUsers.clear();
}

} // namespace Marlin
