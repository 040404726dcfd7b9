// The network-login jobs against a real gnome-keyring on the test's bus,
// checked both ways against libsecret's secret-tool.

#include "fakesecretsstore.h"
#include "places/findnetpasswordjob.h"
#include "secretsstore.h"
#include "places/setnetpasswordjob.h"

#include <secretitem.h>
#include <secretsservice.h>
#include <unlockitemsjob.h>

#include <QDir>
#include <QTest>

using Marlin::FindNetPasswordJob;
using Marlin::SetNetPasswordJob;
using MarlinTest::FakeSecretsStore;
using MarlinTest::SecretsStore;
// Maps user names to passwords, so a result holds at most one login per user. find() also uses a
// single entry of this type to carry an error.
typedef QMap<QString, QString> Logins;


namespace {

// The fields follow the argument order of SetNetPasswordJob. The tests fill them by position, as
// in store({"smb", "WG", "Host", "docs", "bob", "b"}), and all are strings, so a changed order
// would compile and quietly swap values.
struct Login
{
    QString protocol;
    QString domain;
    QString server;
    QString object;
    QString user;
    QString password;
};

// Runs the job to its end in a nested event loop. The error text is logged here because the
// callers' QVERIFY would only show that the result was false.
bool store(const Login& login)
{
    // KJob::exec() leaves the deletion of the finished job to deleteLater(), so its error can
    // still be read below and nothing has to be freed here.
    auto* job = new SetNetPasswordJob(login.protocol, login.domain, login.server, login.object,
                                      login.user, login.password);
    const bool ok = job->exec();
    if (!ok)
        qWarning("storing failed: %s", qPrintable(job->errorString()));
    return ok;
}

// Runs a find job; the logins, or the error as "error <code>: <text>".
Logins find(const QString& protocol, const QString& domain, const QString& server,
            const QString& object, const QString& user = QString())
{
    auto* job = new FindNetPasswordJob(protocol, domain, server, object, nullptr);
    // Without setUser() the job looks for the logins of any user, which is what an empty name
    // means here.
    if (!user.isEmpty())
        job->setUser(user);
    // With the error folded into the map, one QCOMPARE against the expected logins covers both
    // outcomes.
    if (!job->exec())
        return {{QStringLiteral("error %1").arg(job->error()), job->errorText()}};
    return job->logins();
}

} // namespace

// Writes logins through one route and reads them through another, so that a mistake shared by both
// jobs shows up. Items are written with store(), the store's own storeItem() or the command-line
// tool, and read back with find() or findItems(). init() gives a test its store: the real one in
// m_store, the scripted m_fake for standInStore(), or none for emptyProtocol(). It chooses by
// function name, so a renamed test must be renamed there too. cleanup() stops both stores after
// each test.
class TestNetPasswordJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void storedItem_data();
    void storedItem();
    void lookups_data();
    void lookups();
    void foundFromTool();
    void itemWithoutUser();
    void secretCutAtZeroByte();
    void storingAgainReplaces();
    void emptyProtocol();
    void lockedCollectionCannotBePrompted();
    void unlockedLoginsWin();
    void missingStore();
    void standInStore_data();
    void standInStore();

private:
    SecretsStore m_store;
    MarlinTest::FakeSecretsStore m_fake;
};

void TestNetPasswordJobs::init()
{
    // init() also runs before each data row, so lookups() can store its five smb logins anew
    // without meeting those of the row before. Whatever keyrings lie below XDG_DATA_HOME are
    // deleted, so the test run must point it at a directory of its own.
    QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings")).removeRecursively();
    const QByteArray function = QTest::currentTestFunction();
    // The comparison is with the bare function name; data row tags play no part.
    if (function == "emptyProtocol")
        return; // no store at all
    if (function == "standInStore") {
        QVERIFY(m_fake.start());
        return;
    }
    QVERIFY2(m_store.start(), qPrintable(m_store.errorString()));
}

// Both are stopped whatever init() chose, so stop() has to cope with a store that was not started
// or, after missingStore(), is already stopped.
void TestNetPasswordJobs::cleanup()
{
    m_store.stop();
    m_fake.stop();
}

// The rows fix which attributes an item gets. An empty domain is left out, while an empty object
// is written as long as there is a server. Without a server, neither server nor object is written.
// The label is user@server/object in each case.
void TestNetPasswordJobs::storedItem_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("label");
    QTest::addColumn<SecretsStore::Attributes>("attributes");

    // The password mixes a non-ASCII letter, a blank, a percent sign and a newline, and must come
    // back unchanged as UTF-8 bytes.
    QTest::newRow("share") << "smb" << "WG" << "Host" << "docs" << "alice" << "pä ss%\n-x"
                           << "alice@Host/docs"
                           << SecretsStore::Attributes{{"protocol", "smb"}, {"domain", "WG"},
                                                       {"server", "Host"}, {"object", "docs"},
                                                       {"user", "alice"}};
    // The empty object stays in the attributes: it marks a login for the whole host, as opposed to
    // one share.
    QTest::newRow("ftp host, empty password")
        << "ftp" << "" << "host" << "" << "bob" << ""
        << "bob@host/"
        << SecretsStore::Attributes{{"protocol", "ftp"}, {"server", "host"}, {"object", ""},
                                    {"user", "bob"}};
    // The label still shows the object, "carol@/obj", although the attributes do not have it.
    QTest::newRow("no server") << "sftp" << "" << "" << "obj" << "carol" << "c"
                               << "carol@/obj"
                               << SecretsStore::Attributes{{"protocol", "sftp"},
                                                           {"user", "carol"}};
}

void TestNetPasswordJobs::storedItem()
{
    QFETCH(QString, protocol);
    QFETCH(QString, domain);
    QFETCH(QString, server);
    QFETCH(QString, object);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, label);
    QFETCH(SecretsStore::Attributes, attributes);

    QVERIFY(store({protocol, domain, server, object, user, password}));
    // Searching by protocol alone would also turn up an item with wrong attributes, so a size of 1
    // shows that exactly one was written.
    const QList<SecretsStore::Item> items =
        m_store.findItems({{QStringLiteral("protocol"), protocol}});
    QCOMPARE(items.size(), 1);
    const SecretsStore::Item item = items.first();
    QVERIFY(item.path.startsWith(m_store.defaultCollection() + QLatin1Char('/')));
    QCOMPARE(item.label, label);
    // The store adds its schema attribute ("xdg:schema") to what it is given.
    SecretsStore::Attributes stored = item.attributes;
    stored.remove(QStringLiteral("xdg:schema"));
    QCOMPARE(stored, attributes);
    QCOMPARE(item.secret, password.toUtf8());
    QCOMPARE(item.contentType, QStringLiteral("text/plain"));

    // libsecret's tool finds it by the same attributes.
    QCOMPARE(QString::fromUtf8(m_store.lookupWithTool(attributes)), password);

    // A login without a server is never found again.
    const Logins found = find(protocol, domain, server, object, user);
    if (server.isEmpty())
        QVERIFY(found.isEmpty());
    else
        QCOMPARE(found, (Logins{{user, password}}));
}

// The rows spell out the matching rules. An empty domain, server or user matches anything, but an
// empty object matches only logins stored for the host. Domain, server and object are compared
// without regard to case.
void TestNetPasswordJobs::lookups_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("user");
    QTest::addColumn<Logins>("expected");

    // Stored (see lookups()): alice on WG/Host for the host, bob on WG/Host
    // for share docs, carol on Host without workgroup for the host, dave on
    // OTHER/Host for the host, erin on WG/Elsewhere for the host.
    QTest::newRow("host, case ignored") << "wg" << "HOST" << "" << ""
                                        << Logins{{"alice", "a"}};
    QTest::newRow("host, any workgroup") << "" << "host" << "" << ""
                                         << Logins{{"alice", "a"}, {"carol", "c"},
                                                   {"dave", "d"}};
    // Only bob's login is for docs. Alice's login for the same host is not added to the result.
    QTest::newRow("share") << "WG" << "Host" << "DOCS" << "" << Logins{{"bob", "b"}};
    // There is no falling back from a share to the host: alice's host login exists, yet the result
    // is empty.
    QTest::newRow("other share") << "WG" << "Host" << "pub" << "" << Logins{};
    QTest::newRow("one user") << "" << "Host" << "" << "carol" << Logins{{"carol", "c"}};
    QTest::newRow("user of another share") << "" << "Host" << "" << "bob" << Logins{};
    // Bob is missing because his login is for docs, and carol because a login without a workgroup
    // does not match "WG".
    QTest::newRow("any server") << "WG" << "" << "" << ""
                                << Logins{{"alice", "a"}, {"erin", "e"}};
    QTest::newRow("unknown workgroup") << "NONE" << "Host" << "" << "" << Logins{};
}

void TestNetPasswordJobs::lookups()
{
    QFETCH(QString, domain);
    QFETCH(QString, server);
    QFETCH(QString, object);
    QFETCH(QString, user);
    QFETCH(Logins, expected);

    const QString smb = QStringLiteral("smb");
    QVERIFY(store({smb, "WG", "Host", "", "alice", "a"}));
    QVERIFY(store({smb, "WG", "Host", "docs", "bob", "b"}));
    QVERIFY(store({smb, "", "Host", "", "carol", "c"}));
    QVERIFY(store({smb, "OTHER", "Host", "", "dave", "d"}));
    QVERIFY(store({smb, "WG", "Elsewhere", "", "erin", "e"}));
    // Another protocol is never seen.
    QVERIFY(store({"ftp", "WG", "Host", "", "frank", "f"}));

    QCOMPARE(find(smb, domain, server, object, user), expected);
}

// Reads an item that SetNetPasswordJob did not write. The domain is stored as TESTGRP and found as
// testgrp, then found again with no domain but with the user given.
void TestNetPasswordJobs::foundFromTool()
{
    QVERIFY(m_store.storeWithTool(QStringLiteral("from the tool"),
                                  {{"protocol", "smb"}, {"user", "alice"}, {"server", "127.0.0.1"},
                                   {"object", ""}, {"domain", "TESTGRP"}},
                                  "alice-password"));
    QCOMPARE(find("smb", "testgrp", "127.0.0.1", ""), (Logins{{"alice", "alice-password"}}));
    QCOMPARE(find("smb", "", "127.0.0.1", "", "alice"), (Logins{{"alice", "alice-password"}}));
}

void TestNetPasswordJobs::itemWithoutUser()
{
    // storeItem() hands back an empty value when it fails, hence the negated check.
    QVERIFY(!m_store
                 .storeItem("no user", {{"protocol", "smb"}, {"server", "h"}, {"object", ""}},
                            "secret")
                 .isEmpty());
    QVERIFY(!m_store
                 .storeItem("empty user",
                            {{"protocol", "smb"}, {"server", "h"}, {"object", ""}, {"user", ""}},
                            "empty")
                 .isEmpty());
    // Only the item that has the attribute, empty as it is.
    QCOMPARE(find("smb", "", "h", ""), (Logins{{"", "empty"}}));
}

// Only the part of a secret before the first zero byte becomes the password.
void TestNetPasswordJobs::secretCutAtZeroByte()
{
    const SecretsStore::Attributes attributes{
        {"protocol", "smb"}, {"user", "alice"}, {"server", "h"}, {"object", ""}};
    // The length is passed because the constructor would otherwise stop at the zero byte itself
    // and leave nothing to test. The letter ä takes two bytes, so the count is 1 + 2 + 1 + 2 = 6,
    // and the first three are expected back.
    QVERIFY(!m_store.storeItem("x", attributes, QByteArray("pä\0ss", 6)).isEmpty());
    QCOMPARE(find("smb", "", "h", ""), (Logins{{"alice", QStringLiteral("pä")}}));
}

void TestNetPasswordJobs::storingAgainReplaces()
{
    QVERIFY(store({"smb", "WG", "h", "", "alice", "old"}));
    QVERIFY(store({"smb", "WG", "h", "", "alice", "new"}));
    // Counting the items is needed beside find(): Logins is keyed by user, so a second item for
    // alice would not show there.
    QCOMPARE(m_store.findItems({{"protocol", "smb"}}).size(), 1);
    QCOMPARE(find("smb", "WG", "h", ""), (Logins{{"alice", "new"}}));
}

void TestNetPasswordJobs::emptyProtocol()
{
    // No store runs: had the job asked it, it would report that instead.
    auto* job = new FindNetPasswordJob(QString(), "WG", "h", "", nullptr);
    // The job is driven directly, as find() would return only the error and not show whether
    // logins() stayed empty.
    job->setUser("alice");
    QVERIFY(!job->exec());
    QCOMPARE(job->error(), 1);
    QCOMPARE(job->errorText(), QStringLiteral("Network protocol is not defined"));
    QVERIFY(job->logins().isEmpty());
}

void TestNetPasswordJobs::lockedCollectionCannotBePrompted()
{
    QVERIFY(store({"smb", "", "h", "", "alice", "a"}));
    const QList<SecretsStore::Item> items = m_store.findItems({{"protocol", "smb"}});
    QCOMPARE(items.size(), 1);
    // Locked only after the login was stored and its path read, since storing into a locked
    // collection fails, as shown further down.
    QVERIFY(m_store.lock(m_store.defaultCollection()));

    // What the unlock job itself reports when the store cannot ask.
    auto* unlock = new WrenSecretsService::UnlockItemsJob(
        {WrenSecretsService::SecretItemPtr(new WrenSecretsService::SecretItem(items.at(0).path))},
        0);
    // Run first to learn the code and text of a refused unlock; find() must then pass on both
    // unchanged.
    QVERIFY(!unlock->exec());
    const int code = unlock->error();
    const QString text = unlock->errorText();
    QCOMPARE(code, int(WrenSecretsService::PromptDismissed));

    QCOMPARE(find("smb", "", "h", ""), (Logins{{QStringLiteral("error %1").arg(code), text}}));

    // Storing into the locked collection fails the same way.
    auto* set = new SetNetPasswordJob("smb", "", "h", "", "bob", "b");
    QVERIFY(!set->exec());
    QCOMPARE(set->error(), code);
}

void TestNetPasswordJobs::unlockedLoginsWin()
{
    // bob's login lies in a locked collection: it would have to be unlocked,
    // which cannot be asked here; alice's open login is enough, so it is
    // not tried.
    QVERIFY(store({"smb", "", "h", "", "alice", "a"}));
    // A second collection with a password of its own can be locked while the default one, with
    // alice's login, stays open.
    const QString other = m_store.createCollection("Other", "other-password");
    QVERIFY(!other.isEmpty());
    QVERIFY(!m_store
                 .storeItem("bob@h/", {{"protocol", "smb"}, {"user", "bob"}, {"server", "h"},
                                       {"object", ""}},
                            "b", "text/plain", other)
                 .isEmpty());
    QVERIFY(m_store.lock(other));
    QCOMPARE(find("smb", "", "h", ""), (Logins{{"alice", "a"}}));
    // Asked for bob alone, only the locked item matches, and unlocking fails.
    const Logins bob = find("smb", "", "h", "", "bob");
    // Only the key is compared here, so the wording of the error does not matter.
    QCOMPARE(bob.firstKey(),
             QStringLiteral("error %1").arg(int(WrenSecretsService::PromptDismissed)));
    // Once the collection is open again, bob's login is found.
    QVERIFY(m_store.unlock(other, "other-password"));
    QCOMPARE(find("smb", "", "h", "", "bob"), (Logins{{"bob", "b"}}));
}

// init() has started the store, so it is stopped first. Both jobs must then report that the
// service is unavailable, each with a text.
void TestNetPasswordJobs::missingStore()
{
    m_store.stop();
    const Logins result = find("smb", "", "h", "");
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.firstKey(),
             QStringLiteral("error %1").arg(int(WrenSecretsService::ServiceUnavailable)));
    QVERIFY(!result.first().isEmpty());

    auto* set = new SetNetPasswordJob("smb", "", "h", "", "alice", "a");
    QVERIFY(!set->exec());
    QCOMPARE(set->error(), int(WrenSecretsService::ServiceUnavailable));
    QVERIFY(!set->errorString().isEmpty());
}

// Beside the logins, each row lists the calls the store must receive, in order. This pins down
// what the job does not ask for, such as an unlock that is not needed.
void TestNetPasswordJobs::standInStore_data()
{
    QTest::addColumn<bool>("aliceLocked");
    QTest::addColumn<int>("prompt");
    QTest::addColumn<QString>("malformed");
    QTest::addColumn<Logins>("expected");
    QTest::addColumn<QStringList>("calls");

    // bob's item is open but for a share, not the host asked for; carol's is
    // locked; alice's is locked or not.
    const QStringList openRead{"SearchItems", "Attributes"};
    // Bob's attributes are read first and do not match. Then the locked items are unlocked
    // together with one prompt, their attributes are read, and each of the two secrets is fetched
    // in a session of its own.
    QTest::newRow("locked only: unlocked and read")
        << true << int(FakeSecretsStore::PromptUnlocksItems) << QString()
        << Logins{{"alice", "a"}, {"carol", "c"}}
        << (openRead
            + QStringList{"Unlock", "Prompt", "Attributes", "Attributes", "OpenSession",
                          "GetSecret", "OpenSession", "GetSecret"});
    // Two open items give two reads of attributes, for bob and alice, but only alice's secret is
    // fetched. Carol is missing from the result, as nothing is unlocked once an open login
    // matches.
    QTest::newRow("open login: the locked one left alone")
        << false << int(FakeSecretsStore::PromptUnlocksItems) << QString()
        << Logins{{"alice", "a"}}
        << QStringList{"SearchItems", "Attributes", "Attributes", "OpenSession", "GetSecret"};
    // The asterisk takes the place of the error text, which standInStore() replaces before
    // comparing.
    QTest::newRow("unlocking refused")
        << true << int(FakeSecretsStore::PromptDismissed) << QString()
        << Logins{{QStringLiteral("error %1").arg(int(WrenSecretsService::PromptDismissed)), "*"}}
        << (openRead + QStringList{"Unlock", "Prompt"});
    // The first unreadable answer ends the job: bob's attributes are asked for, alice's are not.
    QTest::newRow("attributes unreadable: nothing further")
        << false << int(FakeSecretsStore::PromptUnlocksItems) << QString("Attributes")
        << Logins{{QStringLiteral("error %1").arg(int(WrenSecretsService::ServiceError)), "*"}}
        << QStringList{"SearchItems", "Attributes"};
}

void TestNetPasswordJobs::standInStore()
{
    QFETCH(bool, aliceLocked);
    QFETCH(int, prompt);
    QFETCH(QString, malformed);
    QFETCH(Logins, expected);
    QFETCH(QStringList, calls);

    // Each item is given as its path, then its attributes, its secret and whether it is locked.
    // Carol's server is "H" while "h" is asked for, so the comparison that ignores case is covered
    // for unlocked items too.
    m_fake.items = {
        {"/org/freedesktop/secrets/collection/c1/1",
         {{{"protocol", "smb"}, {"user", "bob"}, {"server", "h"}, {"object", "share"}}, "b", false}},
        {"/org/freedesktop/secrets/collection/c2/1",
         {{{"protocol", "smb"}, {"user", "alice"}, {"server", "h"}, {"object", ""}}, "a",
          aliceLocked}},
        {"/org/freedesktop/secrets/collection/c3/1",
         {{{"protocol", "smb"}, {"user", "carol"}, {"server", "H"}, {"object", ""}}, "c", true}},
    };
    m_fake.prompt = FakeSecretsStore::Prompt(prompt);
    m_fake.malformed = malformed;
    // Only the calls made by the find() below may be left in the list.
    m_fake.calls.clear();

    Logins found = find("smb", "", "h", "");
    // Error texts are the store layer's own.
    if (found.size() == 1 && found.firstKey().startsWith("error") && !found.first().isEmpty())
        found[found.firstKey()] = "*";
    // An error without a text was not replaced by the asterisk, so it fails here.
    QCOMPARE(found, expected);
    QCOMPARE(m_fake.calls, calls);
}

QTEST_GUILESS_MAIN(TestNetPasswordJobs)
#include "tst_netpasswordjobs.moc"
