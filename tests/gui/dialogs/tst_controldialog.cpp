// The control dialog: its shape, the two number fields over the real
// settings file, its buttons, and the plug-in switches per account over a
// password database of the test's own (nss_wrapper) and, as root, for the
// account "nobody" in a re-run as that user.

#include "dialogs/controldialog.h"
#include "models/corepluginsmanager.h"
#include "models/corepluginsmanager_p.h"
#include "runtime/settings.h"
#include "testicontheme.h"
#include "unprivileged.h"
#include "models/userpropcaps.h"
#include "dialogs/userpropcapswidget.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Marlin;

// Two tests come in pairs. accessPage() and switchReachesAccount() start this program again in
// another environment or as another user, and the function of the same name ending in Run does the
// checks there. In an ordinary run the Run functions skip themselves.
class TestControlDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shape();
    void fields_data();
    void fields();
    void endWithoutDone_data();
    void endWithoutDone();
    void deleteOnClose_data();
    void deleteOnClose();
    void accessPage();
    void accessPageRun();
    void switchReachesAccount();
    void switchReachesAccountRun();

private:
    void store(unsigned long long trash, int lifeTime);
    // The two values as a second reader finds them in the file.
    static QPair<qulonglong, int> stored();

    // Its path is used by the outermost run alone and handed to the re-runs in the environment.
    // The folder lasts until that run's test object is destroyed, so it is still there while they
    // work.
    QTemporaryDir m_system;
};

// Tab 0 holds the trash size and tab 1 the service life time. Each of these pages is expected to
// have one line edit, and a missing one gives null.
static QLineEdit* fieldOf(ControlDialog& dialog, int tab)
{
    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    return tabs->widget(tab)->findChild<QLineEdit*>();
}

void TestControlDialog::initTestCase()
{
    // The system-wide settings folder of the test; re-runs get it passed.
    if (!qEnvironmentVariableIsSet("MARLIN_TEST_SYSTEM_CONFIG")) {
        QVERIFY(m_system.isValid());
        // QTemporaryDir makes a folder for its owner alone. These flags give the owner full access
        // and everyone else read and search access, so that the re-run as "nobody" can read the
        // settings in it.
        QVERIFY(QFile::setPermissions(m_system.path(), QFileDevice::Permissions(0x7755)));
        qputenv("MARLIN_TEST_SYSTEM_CONFIG", QFile::encodeName(m_system.path()));
    }
    // QSettings takes its system-wide folders from this variable, so it is set before the tests
    // open any settings. Otherwise the machine's own configuration could mix in.
    qputenv("XDG_CONFIG_DIRS", qgetenv("MARLIN_TEST_SYSTEM_CONFIG"));
    MarlinTest::useTestIconTheme();
    // The plug-in pages list what is in this folder, alpha and beta, so it is installed before the
    // first dialog is made.
    QVERIFY(CorePluginsManagerPrivate::installForFolder(QStringLiteral(TEST_DIALOG_PLUGIN_DIR)));
}

// The life time is stored in milliseconds, while the dialog shows and takes seconds.
void TestControlDialog::store(unsigned long long trash, int lifeTime)
{
    Settings::ptr()->setTrashSize(trash);
    Settings::ptr()->setServiceLifeTime(lifeTime);
    // Without the sync the values might still be held in memory when stored() opens the file by
    // itself.
    Settings::ptr()->sync();
}

QPair<qulonglong, int> TestControlDialog::stored()
{
    QSettings file(QStringLiteral("norvale"), QStringLiteral("marlin"));
    file.beginGroup(QStringLiteral("Global"));
    // A missing key reads as 0, which no test expects, so a value that was never written cannot
    // pass as stored.
    return {file.value(QStringLiteral("trashSize")).toULongLong(),
            file.value(QStringLiteral("serviceLifeTime")).toInt()};
}

void TestControlDialog::shape()
{
    // The second argument says whether the dialog deletes itself on closing. It must be false for
    // a dialog on the stack, which would otherwise be destroyed twice.
    ControlDialog dialog(nullptr, false);
    QCOMPARE(dialog.objectName(), QStringLiteral("ControlDialog"));
    QCOMPARE(dialog.size(), QSize(470, 463));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Marlin control"));
    const QRgb icon = MarlinTest::iconColour(QStringLiteral("system-file-manager"));
    // Rules out that the next comparison passes because both colours are 0.
    QVERIFY(icon != 0);
    QCOMPARE(MarlinTest::middleColour(dialog.windowIcon()), icon);
    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    QCOMPARE(titles, (QStringList{"General", "Services", "Plugins"}));
    // The third tab is the page that the access tests below create on its own, without the dialog.
    QVERIFY(qobject_cast<UserPropCapsWidget*>(tabs->widget(2)));
    const QStringList labels{"Trash size (Mb) :", "Service idle upload time (sec) :"};
    for (int tab = 0; tab < 2; ++tab) {
        QCOMPARE(tabs->widget(tab)->findChild<QLabel*>()->text(), labels.at(tab));
        QLineEdit* field = fieldOf(dialog, tab);
        QCOMPARE(field->width(), 70);
        // The alignment also carries a vertical part, so the mask leaves just the horizontal one
        // to compare.
        QCOMPARE(field->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("donePushButton"))->text(),
             QStringLiteral("Done"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("cancelPushButton"))->text(),
             QStringLiteral("Cancel"));
}

void TestControlDialog::fields_data()
{
    QTest::addColumn<qulonglong>("trash");
    // Given in milliseconds, like storedLife, while lifeText and shownLife are in seconds.
    QTest::addColumn<int>("lifeTime");
    QTest::addColumn<QString>("trashText"); // null: untouched
    QTest::addColumn<QString>("lifeText");
    // The text the field shows on opening, before anything is typed.
    QTest::addColumn<QString>("shownLife");
    QTest::addColumn<bool>("doneEnabled");
    // The values expected in the file at the end. In the refused rows they equal the starting
    // values.
    QTest::addColumn<qulonglong>("storedTrash");
    QTest::addColumn<int>("storedLife");

    // A null string, which leaves the field alone. It differs from "", which empties the field and
    // is one of the refused inputs.
    const QString untouched;
    QTest::newRow("default 20 s") << 100ull << 20000 << untouched << untouched << "20" << true
                                  << 100ull << 20000;
    // 1500 ms is shown as whole seconds, rounded down to "1". Done must keep 1500 for an untouched
    // field and not write the shown second back as 1000.
    QTest::newRow("1500 ms untouched") << 100ull << 1500 << untouched << untouched << "1" << true
                                       << 100ull << 1500;
    // A typed value does replace the stored one: 30 s becomes 30 * 1000 = 30000 ms.
    QTest::newRow("30 s typed") << 100ull << 1500 << untouched << "30" << "1" << true << 100ull
                                << 30000;
    QTest::newRow("trash 4096") << 100ull << 20000 << "4096" << untouched << "20" << true
                                << 4096ull << 20000;
    // The upper limits themselves are accepted. 86400 s becomes 86400000 ms, which still fits an
    // int.
    QTest::newRow("largest values") << 100ull << 20000 << "16777216" << "86400" << "20" << true
                                    << 16777216ull << 86400000;
    // In turn: empty, not a number, negative, zero just below the minimum, far too large for an
    // int, and one above the trash limit.
    const QStringList refused{"", "abc", "-1", "0", "99999999999", "16777217"};
    for (const QString& text : refused) {
        QTest::addRow("trash '%s'", qPrintable(text))
            << 100ull << 20000 << text << untouched << "20" << false << 100ull << 20000;
        // 16777217 is the value just past the trash limit. The life time has its own limit, whose
        // first refused value, 86401, gets a row after the loop.
        if (text != QLatin1String("16777217")) {
            QTest::addRow("life '%s'", qPrintable(text))
                << 100ull << 20000 << untouched << text << "20" << false << 100ull << 20000;
        }
    }
    QTest::newRow("life 86401") << 100ull << 20000 << untouched << "86401" << "20" << false
                                << 100ull << 20000;
}

void TestControlDialog::fields()
{
    QFETCH(qulonglong, trash);
    QFETCH(int, lifeTime);
    QFETCH(QString, trashText);
    QFETCH(QString, lifeText);
    QFETCH(QString, shownLife);
    QFETCH(bool, doneEnabled);
    QFETCH(qulonglong, storedTrash);
    QFETCH(int, storedLife);

    // The values must be in the settings before the dialog is created, since it is expected to
    // show them when it opens.
    store(trash, lifeTime);
    ControlDialog dialog(nullptr, false);
    QSignalSpy closed(&dialog, &ControlDialog::closed);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* trashField = fieldOf(dialog, 0);
    QLineEdit* lifeField = fieldOf(dialog, 1);
    QCOMPARE(trashField->text(), QString::number(trash));
    QCOMPARE(lifeField->text(), shownLife);

    // Typed where the keyboard can give the text, else set as a paste would.
    auto enter = [](QLineEdit* field, const QString& text) {
        if (text.isNull())
            return;
        // Clearing first lets the typed keys form the whole text. For the input "" this is all
        // that happens.
        field->clear();
        QTest::keyClicks(field, text);
        // Keys that the field filters out leave a different text, as may happen with "abc".
        // setText() is not held back by a validator, so the refused text gets in and the Done
        // button must react to it.
        if (field->text() != text)
            field->setText(text);
    };
    enter(trashField, trashText);
    enter(lifeField, lifeText);
    auto* done = dialog.findChild<QPushButton*>(QStringLiteral("donePushButton"));
    QCOMPARE(done->isEnabled(), doneEnabled);
    QCOMPARE(trashField->toolTip(), QStringLiteral("1 to 16777216"));
    QCOMPARE(lifeField->toolTip(), QStringLiteral("1 to 86400"));

    // Enter presses the default button even while it is disabled.
    QTest::keyClick(lifeField, Qt::Key_Return);
    // With a refused value Enter must do nothing at all: the dialog stays open, closed() is not
    // emitted and the file keeps its values.
    if (!doneEnabled) {
        QVERIFY(dialog.isVisible());
        QCOMPARE(closed.count(), 0);
        QCOMPARE(stored(), qMakePair(storedTrash, storedLife));
        return;
    }
    QCOMPARE(closed.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Reading the file after the dialog has closed shows that Done wrote both values through to
    // it.
    QCOMPARE(stored(), qMakePair(storedTrash, storedLife));
}

void TestControlDialog::endWithoutDone_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("closedCount");
    QTest::addColumn<int>("result");
    // Cancel emits closed() and ends with Accepted, just as Done does. Escape and the close button
    // end with Rejected and without closed(), so callers cannot tell Cancel from Done by the
    // result.
    QTest::newRow("cancel") << "cancel" << 1 << int(QDialog::Accepted);
    QTest::newRow("escape") << "escape" << 0 << int(QDialog::Rejected);
    QTest::newRow("close button") << "close" << 0 << int(QDialog::Rejected);
}

// Edits of both fields are dropped however the dialog ends without Done.
void TestControlDialog::endWithoutDone()
{
    QFETCH(QString, how);
    QFETCH(int, closedCount);
    QFETCH(int, result);
    // The stored values differ from the 77 set below. Since 77 is valid in both fields, saving
    // either edit by mistake would show in the last comparison.
    store(300, 20000);
    ControlDialog dialog(nullptr, false);
    QSignalSpy closed(&dialog, &ControlDialog::closed);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    fieldOf(dialog, 0)->setText(QStringLiteral("77"));
    fieldOf(dialog, 1)->setText(QStringLiteral("77"));
    if (how == QLatin1String("cancel"))
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cancelPushButton")),
                          Qt::LeftButton);
    else if (how == QLatin1String("escape"))
        QTest::keyClick(fieldOf(dialog, 0), Qt::Key_Escape);
    else
        dialog.close();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
    QCOMPARE(closed.count(), closedCount);
    QCOMPARE(stored(), qMakePair(300ull, 20000));
}

void TestControlDialog::deleteOnClose_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("done") << "donePushButton";
    QTest::newRow("cancel") << "cancelPushButton";
}

void TestControlDialog::deleteOnClose()
{
    QFETCH(QString, button);
    // The dialog is on the heap because it deletes itself. The QPointer turns null when that
    // happens, without owning the dialog.
    QPointer<ControlDialog> dialog = new ControlDialog(nullptr, true);
    bool aliveAtClosed = false;
    // The flag is taken at the moment of the signal, so it shows that receivers of closed() can
    // still use the dialog.
    connect(dialog.data(), &ControlDialog::closed, this, [&] { aliveAtClosed = !dialog.isNull(); });
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
    QVERIFY(aliveAtClosed);
    // The deletion may come in a later pass of the event loop, so this waits for it instead of
    // testing once.
    QTRY_VERIFY(dialog.isNull());
}

namespace {

// Returns the first library found, or a null string, on which accessPage() skips itself.
QString nssWrapper()
{
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so",
                                  "/usr/lib/libnss_wrapper.so"}) {
        if (QFile::exists(QLatin1String(candidate)))
            return QLatin1String(candidate);
    }
    return QString();
}

// A short write counts as failure. The file is closed on return, so its content is on disk before
// the child process reads it.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QStringList texts(const QListWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->text();
    return result;
}

QList<Qt::CheckState> checks(const QListWidget* list)
{
    QList<Qt::CheckState> result;
    for (int i = 0; i < list->count(); ++i)
        result << list->item(i)->checkState();
    return result;
}

// Returns null when no row has exactly this text, and the first one when several do. The list
// keeps ownership of the item.
QListWidgetItem* itemNamed(const QListWidget* list, const QString& text)
{
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// This is the path at which QSettings looks for the system-wide file of "norvale" and "marlin"
// once XDG_CONFIG_DIRS names the folder.
QString systemFile()
{
    return QFile::decodeName(qgetenv("MARLIN_TEST_SYSTEM_CONFIG"))
           + QStringLiteral("/norvale/marlin.conf");
}

// The single byte e9 is not valid UTF-8 on its own. It checks that an account whose name does not
// fit the encoding is still listed, decoded as fromLocal8Bit() does it.
const QByteArray latin1Name("jos\xe9");

} // namespace

// The page over a password database of the test's own, in a re-run with
// nss_wrapper preloaded; as root, so that every account is listed.
void TestControlDialog::accessPage()
{
    if (getuid() != 0)
        QSKIP("lists every account only for root");
    const QString wrapper = nssWrapper();
    if (wrapper.isEmpty())
        QSKIP("nss_wrapper is not installed");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    // This fills one field of the account "big" with 5000 bytes. The account "zed" stands after
    // it, so a listing that stops at an entry too long for its buffer would lose both.
    const QByteArray big(5000, 'g');
    QVERIFY(writeFile(base.filePath(QStringLiteral("passwd")),
                      "root:x:0:0:root:/root:/bin/sh\n"
                      "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
                      "alice:x:1000:1000:Alice:/home/alice:/bin/sh\n"
                      + latin1Name + ":x:1001:1001::/home/jose:/bin/sh\n"
                      "big:x:1002:1002:" + big + ":/home/big:/bin/sh\n"
                      "zed:x:1003:1003::/home/zed:/bin/sh\n"));
    // nss_wrapper becomes active only when both a password and a group file are named, so a
    // minimal group file is needed as well.
    QVERIFY(writeFile(base.filePath(QStringLiteral("group")), "root:x:0:\n"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The loader reads LD_PRELOAD when a program starts, so it cannot take effect in the running
    // process. This is why the checks need a child.
    env.insert(QStringLiteral("LD_PRELOAD"), wrapper);
    env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), base.filePath(QStringLiteral("passwd")));
    env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), base.filePath(QStringLiteral("group")));
    // A sanitized build must accept the preloaded library before its runtime.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Options already set are kept and the new one is appended after a colon, so "a=1" would
    // become "a=1:verify_asan_link_order=0".
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
                   + QStringLiteral("verify_asan_link_order=0"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The argument selects a single test function. QtTest still runs initTestCase() before it,
    // which finds the settings folder already set in the environment and keeps using it.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("accessPageRun")});
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // QtTest returns the number of failures as exit code, and the forwarded channels show their
    // messages in this run's output.
    QCOMPARE(child.exitCode(), 0);
}

void TestControlDialog::accessPageRun()
{
    // The variable is set by accessPage() for the child, so it tells the two kinds of run apart.
    if (!qEnvironmentVariableIsSet("NSS_WRAPPER_PASSWD"))
        QSKIP("run by accessPage");
    // A stored switch of another account, in the system-wide file.
    {
        // The inner block matters: the QSettings object writes the file when it is destroyed,
        // before the bytes are read below. The key is made of the user id and the plug-in's file
        // name, here alice's 1000 and beta.so.
        QSettings system(systemFile(), QSettings::IniFormat);
        system.setValue(QStringLiteral("userPropertyCapabilities/1000/beta.so"), false);
    }
    const QByteArray before = [] {
        QFile file(systemFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    UserPropCapsWidget page(nullptr);
    QListWidget* users = page.userList();
    QListWidget* plugins = page.pluginList();
    // Database order, the long entry and everything after it included.
    QCOMPARE(texts(users), (QStringList{"root", "daemon", "alice", QString::fromLocal8Bit(latin1Name),
                                        "big", "zed"}));
    // The row carries the user id, which forms part of the settings key.
    QCOMPARE(users->item(2)->data(Qt::UserRole).toUInt(), 1000u);
    QCOMPARE(users->currentRow(), 0);
    QCOMPARE(texts(plugins), (QStringList{"alpha", "beta"}));
    for (int i = 0; i < plugins->count(); ++i) {
        // The flags are compared exactly: a plug-in can be switched, but its row cannot be
        // selected or edited.
        QCOMPARE(plugins->item(i)->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        QCOMPARE(plugins->item(i)->checkState(), Qt::Checked);
    }
    // The row shows the name "beta" but carries the file name, which is used in the settings key.
    QCOMPARE(plugins->item(1)->data(Qt::UserRole).toString(), QStringLiteral("beta.so"));

    // Stored off for alice, absent for the others.
    users->setCurrentRow(2);
    // A switch that is not stored counts as on, so alpha is checked while beta shows the stored
    // false.
    QCOMPARE(checks(plugins), (QList<Qt::CheckState>{Qt::Checked, Qt::Unchecked}));
    users->setCurrentRow(5);
    QCOMPARE(checks(plugins), (QList<Qt::CheckState>{Qt::Checked, Qt::Checked}));
    // Filling the lists recorded nothing.
    page.done();
    {
        // Comparing the bytes catches any rewrite. Setting check states while the lists are filled
        // must not be taken for a change by the user.
        QFile file(systemFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // Pending switches show when the account is selected again.
    users->setCurrentRow(2);
    // A switch belongs to the account selected at that moment, so the row is set before each group
    // of switches. Alice gets beta on and alpha off, zed beta off, and root alpha off.
    plugins->item(1)->setCheckState(Qt::Checked);
    plugins->item(0)->setCheckState(Qt::Unchecked);
    users->setCurrentRow(5);
    plugins->item(1)->setCheckState(Qt::Unchecked);
    users->setCurrentRow(0);
    plugins->item(0)->setCheckState(Qt::Unchecked);
    users->setCurrentRow(2);
    // Nothing is saved yet, and the file still has beta off for alice. The page must therefore
    // show the pending switches in preference to the stored ones.
    QCOMPARE(checks(plugins), (QList<Qt::CheckState>{Qt::Unchecked, Qt::Checked}));

    page.done();
    QSettings system(systemFile(), QSettings::IniFormat);
    system.beginGroup(QStringLiteral("userPropertyCapabilities"));
    // Accounts 1000 and 1003 are there, but no group 0, although root's switch was changed in the
    // same round.
    QCOMPARE(system.childGroups(), (QStringList{"1000", "1003"}));
    QCOMPARE(system.value(QStringLiteral("1000/alpha.so")).toBool(), false);
    QCOMPARE(system.value(QStringLiteral("1000/beta.so")).toBool(), true);
    QCOMPARE(system.value(QStringLiteral("1003/beta.so")).toBool(), false);
    // Root's own switch went to its own file.
    QCOMPARE(UserPropCaps::ptr()->isAccessible(0, QStringLiteral("alpha.so")), false);
    QSettings own(QStringLiteral("norvale"), QStringLiteral("marlin"));
    // With fallbacks on, this object would also find the keys of the system-wide file, and the
    // check that 1000 is absent from root's own file would fail.
    own.setFallbacksEnabled(false);
    QCOMPARE(own.value(QStringLiteral("userPropertyCapabilities/0/alpha.so")).toBool(), false);
    QVERIFY(!own.contains(QStringLiteral("userPropertyCapabilities/1000/alpha.so")));
}

// As root a plug-in switched off for "nobody" reaches nobody's processes;
// nobody sees only itself and can switch the plug-in on again.
void TestControlDialog::switchReachesAccount()
{
    if (!MarlinTest::mustDropPrivileges())
        QSKIP("switches other accounts only as root");
    UserPropCapsWidget page(nullptr);
    QListWidgetItem* nobody = itemNamed(page.userList(), QStringLiteral("nobody"));
    QVERIFY(nobody);
    // The account must be current before the switch is changed, or the switch would be recorded
    // for whichever row was current before.
    page.userList()->setCurrentItem(nobody);
    QListWidgetItem* alpha = itemNamed(page.pluginList(), QStringLiteral("alpha"));
    QVERIFY(alpha);
    alpha->setCheckState(Qt::Unchecked);
    page.done();
    QSettings system(systemFile(), QSettings::IniFormat);
    // The key holds the user id 65534, so the test expects "nobody" to have that id in the
    // machine's password database.
    QCOMPARE(system.value(QStringLiteral("userPropertyCapabilities/65534/alpha.so")).toBool(),
             false);

    const QString dirs = QFile::decodeName(qgetenv("MARLIN_TEST_SYSTEM_CONFIG"));
    // Both variables name the folder of this run. With them the initTestCase() of the re-run keeps
    // it instead of making its own, and finds the switch that was just stored.
    QCOMPARE(MarlinTest::runUnprivilegedAtHome(
                 QStringLiteral("switchReachesAccountRun"),
                 {"XDG_CONFIG_DIRS=" + dirs, "MARLIN_TEST_SYSTEM_CONFIG=" + dirs}),
             0);
}

void TestControlDialog::switchReachesAccountRun()
{
    if (!MarlinTest::isUnprivilegedRun())
        QSKIP("run by switchReachesAccount");
    CorePluginsManager* manager = CorePluginsManager::ptr();
    // Of the two plug-ins only beta is loaded. The stored switch works at loading time, and alpha
    // is reported by its file name among the skipped ones.
    QCOMPARE(manager->propsPlugins().size(), 1);
    QCOMPARE(manager->skippedFileNames(), QStringList{"alpha.so"});

    UserPropCapsWidget page(nullptr);
    // Without root's rights the page offers just the user's own account.
    QCOMPARE(texts(page.userList()), QStringList{"nobody"});
    // The skipped plug-in is still listed, after the loaded one and under its file name, so that
    // it can be switched on again.
    QCOMPARE(texts(page.pluginList()), (QStringList{"beta", "alpha.so"}));
    QListWidgetItem* alpha = page.pluginList()->item(1);
    QCOMPARE(alpha->checkState(), Qt::Unchecked);
    QCOMPARE(alpha->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    alpha->setCheckState(Qt::Checked);
    page.done();

    // Into nobody's own file, which wins over the system-wide one.
    QSettings own(QStringLiteral("norvale"), QStringLiteral("marlin"));
    // Without this a missing key would be looked up in the system-wide file, so the value could
    // not be told to come from the user's own.
    own.setFallbacksEnabled(false);
    QCOMPARE(own.value(QStringLiteral("userPropertyCapabilities/65534/alpha.so")).toBool(), true);
    // The system-wide file still says false for this account, so a true result shows that the
    // user's own entry takes precedence.
    QVERIFY(UserPropCaps::ptr()->isAccessible(65534, QStringLiteral("alpha.so")));
}

QTEST_MAIN(TestControlDialog)
#include "tst_controldialog.moc"
