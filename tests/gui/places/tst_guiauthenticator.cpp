// The login dialog and the GUI authenticator, with a real gnome-keyring on
// the test's bus; the dialogs are answered from the test.

#include "places/authdialog.h"
#include "places/findnetpasswordjob.h"
#include "places/guiauthenticator.h"
#include "secretsstore.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

using Marlin::AuthDialog;
using Marlin::GuiAuthenticator;
using MarlinTest::SecretsStore;

namespace {

// Runs what with the next modal window once it is shown.
void whenModalShown(const std::function<void(QWidget*)>& what)
{
    // The timer has no parent; it keeps polling until a modal window is visible and then frees
    // itself.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, what] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before the answer runs, since handling the window may process events and another
        // tick would answer it twice. The deletion is deferred because the timer's connection owns
        // the running lambda and its copy of what; deleting the timer here would destroy both in
        // mid-call.
        timer->stop();
        timer->deleteLater();
        what(modal);
    });
    // Polling is needed because the call that opens the dialog blocks in the dialog's own event
    // loop. The caller arms the timer first, and the ticks then arrive inside that loop.
    timer->start(5);
}

// Reads the store through the job itself, not through a GuiAuthenticator, so a login that an
// authenticator merely remembers cannot pass for a stored one. A failed job comes back as an
// "error" entry, which makes a comparison with the expected logins fail.
QMap<QString, QString> storedLogins(const QString& user = QString())
{
    auto* job = new Marlin::FindNetPasswordJob("smb", "WG", "host", "", nullptr);
    job->setUser(user);
    if (!job->exec())
        return {{"error", job->errorText()}};
    return job->logins();
}

// These four values must stay the same as in storedLogins, or the tests would write logins under
// one resource and look for them under another.
void setResource(GuiAuthenticator* authenticator)
{
    authenticator->setResource("smb", "WG", "host", "");
}

} // namespace

class TestGuiAuthenticator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dialogOkNeedsUser();
    void dialogFocus();
    void getAuthSteps();
    void storeUnreadable();
    void yesNoQuestion_data();
    void yesNoQuestion();

private:
    // One store serves all test functions, which Qt Test runs in the order of their declaration,
    // so logins written by one are still there for the next, and a function that locks the
    // collection has to unlock it again.
    SecretsStore m_store;
};

void TestGuiAuthenticator::initTestCase()
{
    // Must come before the start: logins left by an earlier run could change which one is found
    // first for an empty user.
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings")).removeRecursively();
    QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
}

void TestGuiAuthenticator::cleanupTestCase()
{
    m_store.stop();
}

void TestGuiAuthenticator::dialogOkNeedsUser()
{
    AuthDialog dialog(nullptr);
    // Checked before the dialog is shown; getAuthSteps expects the same size of the dialog that
    // the authenticator opens.
    QCOMPARE(dialog.size(), QSize(346, 155));
    dialog.show();
    auto* user = dialog.findChild<QLineEdit*>("userEdit");
    auto* password = dialog.findChild<QLineEdit*>("passwordEdit");
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
    QVERIFY(user && password && ok);
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // Ok follows the user field alone: disabled while it is empty, enabled after "a", and disabled
    // again after the backspace.
    QVERIFY(!ok->isEnabled());
    QTest::keyClicks(user, "a");
    QVERIFY(ok->isEnabled());
    QTest::keyClick(user, Qt::Key_Backspace);
    QVERIFY(!ok->isEnabled());
    // The single space also keeps Ok enabled for the click below; click() on a disabled button
    // does nothing.
    QTest::keyClicks(user, " ");
    QCOMPARE(dialog.user(), QStringLiteral(" ")); // untrimmed

    // Markup in the message stays text.
    dialog.setMessage("<b>Access denied</b> for smb://h/<i>s</i>");
    auto* message = dialog.findChild<QLabel*>("messageLabel");
    // A QLabel's default format guesses from the text and would render these tags.
    QCOMPARE(message->textFormat(), Qt::PlainText);

    // An empty password is accepted.
    ok->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.password(), QString());
}

void TestGuiAuthenticator::dialogFocus()
{
    for (const QString& preset : {QStringLiteral("alice"), QString()}) {
        AuthDialog dialog(nullptr);
        dialog.setValues(preset, QString());
        dialog.show();
        // Without an active window there is no focus widget, and the next line would dereference
        // null.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget()->objectName(),
                 preset.isEmpty() ? QStringLiteral("userEdit") : QStringLiteral("passwordEdit"));
    }
}

void TestGuiAuthenticator::getAuthSteps()
{
    enum Action { GetAuth, Clear, Approve, Store, Fresh };
    enum Dialog { NoDialog, Accept, Reject };
    // The defaults let a row name only the fields its action uses. Rows are filled by position, so
    // a new field belongs at the end, or every row has to be adapted.
    struct Step
    {
        const char* what;
        Action action;
        QString user;              // GetAuth/Clear: the user; Store: the user to store
        bool ask = false;          // GetAuth
        Dialog dialog = NoDialog;  // GetAuth: the dialog expected, and the answer
        QString typedUser;         // Accept: the user name typed (null: keep it)
        QString password;          // Accept: typed; Store: stored
        QString expectedPassword;  // GetAuth
        QString expectedUser;      // GetAuth
        bool userChanged = false;  // GetAuth
        bool cancelled = false;    // GetAuth
    };
    // The rows form one sequence over one store and are not independent. For example, bob is
    // stored before alice, yet alice is expected for the empty user, so the order of storing does
    // not decide. Then the store changes to "a-new" while getAuth must still give "a-pw", which
    // proves that the answer came from memory. Moving or removing a row changes what the later
    // ones find.
    const Step steps[] = {
        {"stored logins", Store, "bob", false, NoDialog, {}, "b-pw"},
        {"stored logins", Store, "alice", false, NoDialog, {}, "a-pw"},
        {"first stored login for an empty user", GetAuth, "", false, NoDialog, {}, {}, "a-pw",
         "alice", true},
        {"the store changes", Store, "alice", false, NoDialog, {}, "a-new"},
        {"the last login, without store or dialog", GetAuth, "alice", true, NoDialog, {}, {},
         "a-pw", "alice"},
        {"rejected", Clear, "alice"},
        {"a rejected user is not read again", GetAuth, "alice", false, NoDialog, {}, {}, "",
         "alice", false, true},
        {"the dialog for the rejected user", GetAuth, "alice", true, Accept, {}, "typed",
         "typed", "alice"},
        {"a typed login is stored", Approve},
        {"a new chain", Fresh},
        {"read from the store", GetAuth, "alice", false, NoDialog, {}, {}, "typed", "alice"},
        {"the store changes again", Store, "alice", false, NoDialog, {}, "other"},
        {"a stored login is not written back", Approve},
        {"user changed in the dialog", GetAuth, "carol", true, Accept, "dave", "d", "d", "dave",
         true},
        {"the dialog rejected", GetAuth, "erin", true, Reject, {}, {}, "", "erin", false, true},
        {"the last login was dropped", GetAuth, "dave", false, NoDialog, {}, {}, "", "dave",
         false, true},
        {"stored with an empty password", Store, "frank", false, NoDialog, {}, ""},
        {"an empty stored password is not used", GetAuth, "frank", false, NoDialog, {}, {}, "",
         "frank", false, true},
    };

    // Kept from step to step, because the last login lives in this object; only a Fresh step
    // replaces it.
    auto authenticator = std::make_unique<GuiAuthenticator>(nullptr);
    setResource(authenticator.get());
    for (const Step& step : steps) {
        const QByteArray what = step.what;
        switch (step.action) {
        case Store: {
            // A separate authenticator writes, so the one under test does not learn of the change
            // and can be caught answering from memory.
            GuiAuthenticator writer(nullptr);
            setResource(&writer);
            writer.setAuth(step.user, step.password);
            QVERIFY2(storedLogins(step.user).value(step.user, "<none>") == step.password,
                     what.constData());
            break;
        }
        case Clear:
            authenticator->clearPassword(step.user);
            break;
        case Approve:
            authenticator->approveLastPassword();
            break;
        case Fresh:
            // The new object remembers no login, so the next GetAuth can only get "typed" from the
            // store, which shows that the Approve step wrote it. The resource belongs to the
            // object and has to be set again.
            authenticator = std::make_unique<GuiAuthenticator>(nullptr);
            setResource(authenticator.get());
            break;
        case GetAuth: {
            int dialogs = 0;
            QString presetUser;
            QString focus;
            QString title;
            QString shownMessage;
            QPoint centre;
            QSize size;
            // Armed only when a dialog is expected: an unused timer would live on and answer the
            // dialog of a later step with this step's values. The lambda may capture locals by
            // reference because it runs while getAuth blocks below.
            if (step.dialog != NoDialog) {
                whenModalShown([&](QWidget* modal) {
                    // The library's own dialog: read through its object names.
                    ++dialogs;
                    auto* dialog = qobject_cast<QDialog*>(modal);
                    auto* userEdit = modal->findChild<QLineEdit*>("userEdit");
                    auto* passwordEdit = modal->findChild<QLineEdit*>("passwordEdit");
                    auto* message = modal->findChild<QLabel*>("messageLabel");
                    auto* buttons = modal->findChild<QDialogButtonBox*>("buttonBox");
                    // The dialog has to be closed even when a part is not found, or getAuth would
                    // not return. The title and the other values then stay empty and fail the
                    // checks after the call.
                    if (!dialog || !userEdit || !passwordEdit || !message || !buttons) {
                        modal->close();
                        return;
                    }
                    // Everything is read before the typing, which overwrites the preset user name,
                    // and before the answer, which closes the dialog.
                    title = dialog->windowTitle();
                    centre = dialog->frameGeometry().center();
                    size = dialog->size();
                    shownMessage = message->text();
                    presetUser = userEdit->text();
                    focus = modal->focusWidget() ? modal->focusWidget()->objectName() : QString();
                    if (!step.typedUser.isNull()) {
                        // Cleared first because typed keys are added to the preset: carol would
                        // otherwise become "caroldave".
                        userEdit->clear();
                        QTest::keyClicks(userEdit, step.typedUser);
                    }
                    QTest::keyClicks(passwordEdit, step.password);
                    if (step.dialog == Accept)
                        buttons->button(QDialogButtonBox::Ok)->click();
                    else
                        dialog->reject();
                });
            }
            QString user = step.user;
            // Both flags start as the opposite of what is expected, so a getAuth that leaves one
            // untouched fails the step.
            bool userChanged = !step.userChanged;
            bool cancelled = !step.cancelled;
            const QString password =
                authenticator->getAuth(step.ask, "Access denied", "Access denied for smb://host",
                                       &user, &userChanged, &cancelled);
            // Comparing with == treats a null and an empty string as equal, so a row may give
            // either for no password. The message names the step, which a bare check in this loop
            // would not.
            QVERIFY2(password == step.expectedPassword, what.constData());
            QVERIFY2(user == step.expectedUser, what.constData());
            QVERIFY2(userChanged == step.userChanged, what.constData());
            QVERIFY2(cancelled == step.cancelled, what.constData());
            QVERIFY2(dialogs == (step.dialog == NoDialog ? 0 : 1), what.constData());
            if (step.dialog != NoDialog) {
                QVERIFY2(presetUser == step.user, what.constData());
                QVERIFY2(title == "Access denied", what.constData());
                QVERIFY2(size == QSize(346, 155), what.constData());
                // The distance is the sum of both axes: 6 pixels across and 4 down still pass, 6
                // and 5 do not.
                QVERIFY2((centre - QGuiApplication::primaryScreen()->availableGeometry().center())
                                 .manhattanLength()
                             <= 10,
                         what.constData());
                QVERIFY2(shownMessage == "Access denied for smb://host", what.constData());
                // Each row with a dialog presets a user name, so the password field is the one
                // expected here; dialogFocus covers the empty preset.
                QVERIFY2(focus == "passwordEdit", what.constData());
            }
            break;
        }
        }
        // Catches a failure that was recorded without leaving this function, and adds the name of
        // the step.
        if (QTest::currentTestFailed())
            QFAIL(what.constData());
    }
    // After all the steps: the typed login was written, the stored one not.
    QCOMPARE(storedLogins("alice"), (QMap<QString, QString>{{"alice", "other"}}));
    // Dave's login was typed and returned, but no Approve step followed it, so nothing may be
    // stored.
    QCOMPARE(storedLogins("dave"), (QMap<QString, QString>{}));
}

void TestGuiAuthenticator::storeUnreadable()
{
    // The store's collection locked, and it cannot ask: nothing is read, and
    // without leave to ask the request is cancelled.
    GuiAuthenticator writer(nullptr);
    setResource(&writer);
    writer.setAuth("gina", "g");
    // Locked only after gina's login is written. The authenticator below is a new one and
    // remembers nothing, so it depends on the store.
    QVERIFY(m_store.lock(m_store.defaultCollection()));
    GuiAuthenticator authenticator(nullptr);
    setResource(&authenticator);
    QString user = "gina";
    // Both flags again start opposite to the expected result.
    bool userChanged = true;
    bool cancelled = false;
    QCOMPARE(authenticator.getAuth(false, "t", "p", &user, &userChanged, &cancelled), QString());
    QVERIFY(cancelled);
    QVERIFY(!userChanged);
    // Unlocking also restores the store for whatever runs later. The same authenticator is then
    // asked again and must find "g", so the failed read may not be remembered as an answer.
    QVERIFY(m_store.unlock(m_store.defaultCollection(), "keyring-password"));
    QCOMPARE(authenticator.getAuth(false, "t", "p", &user, &userChanged, &cancelled),
             QStringLiteral("g"));
}

void TestGuiAuthenticator::yesNoQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("expected");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
    // NoButton is no button of the box here; it tells the test to close the window instead, which
    // has to count as a no.
    QTest::newRow("closed") << int(QMessageBox::NoButton) << false;
}

void TestGuiAuthenticator::yesNoQuestion()
{
    QFETCH(int, answer);
    QFETCH(bool, expected);
    GuiAuthenticator authenticator(nullptr);
    QString title;
    QString text;
    QPoint centre;
    // Armed before yesNoQuestion, which blocks until the box is answered. Position and texts are
    // taken while the box is still up.
    whenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        centre = box->frameGeometry().center();
        title = box->windowTitle();
        text = box->text();
        if (answer == QMessageBox::NoButton)
            box->close();
        else
            box->button(QMessageBox::StandardButton(answer))->click();
    });
    QCOMPARE(authenticator.yesNoQuestion("Question", "Trust the host key?"), expected);
    QCOMPARE(title, QStringLiteral("Question"));
    QCOMPARE(text, QStringLiteral("Trust the host key?"));
    // Without a parent, in the middle of the primary screen (give or take
    // the frame).
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    QVERIFY2((centre - screenCentre).manhattanLength() <= 10,
             qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
}

QTEST_MAIN(TestGuiAuthenticator)
#include "tst_guiauthenticator.moc"
