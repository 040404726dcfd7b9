#pragma once

// The desktop's secrets store for tests: a real gnome-keyring daemon (its
// Secret Service part only) on the test's private session bus, with its
// keyrings under the test's temporary XDG_DATA_HOME. The "login" keyring is
// made (or opened) with the given password and is the "default" alias, as
// on a desktop after the user has logged in. Needs a test declared with DBUS.
//
// The helpers below talk to the store over D-Bus by themselves (or through
// libsecret's secret-tool), apart from the code under test, so that what a
// test stores or checks does not depend on it. They never print a secret.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>

namespace MarlinTest {

class SecretsStore
{
public:
    typedef QMap<QString, QString> Attributes;

    struct Item
    {
        QString path;
        QString label;
        Attributes attributes;
        QByteArray secret;
        QString contentType;
    };

    SecretsStore();
    ~SecretsStore();

    // Starts the daemon and waits until it serves the login keyring; false
    // (with the reason in errorString()) when it did not come up in time.
    bool start(const QByteArray& loginPassword = QByteArrayLiteral("keyring-password"));
    // Stops the daemon and waits until its name has left the bus.
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    // The object path of the "default" alias ("/" when none).
    QString defaultCollection() const;

    // Stores an item in the collection (the default one when empty) as the
    // D-Bus interface allows: any secret bytes, any content type. Returns its
    // object path, empty on failure.
    QString storeItem(const QString& label, const Attributes& attributes,
                      const QByteArray& secret, const QString& contentType = QStringLiteral("text/plain"),
                      const QString& collection = QString());
    // The items whose attributes include all the given ones, unlocked ones
    // with their secrets (locked ones without).
    QList<Item> findItems(const Attributes& attributes) const;

    // Locks a collection; a locked collection can be unlocked only with its
    // password here, since no prompter runs on the test's bus.
    bool lock(const QString& collection);
    bool unlock(const QString& collection, const QByteArray& password);
    // Makes a new collection with the given password, unlocked; its path.
    QString createCollection(const QString& label, const QByteArray& password);

    // libsecret's command-line tool: "secret-tool store" with the secret on
    // its input, and "secret-tool lookup" (null when it found nothing).
    bool storeWithTool(const QString& label, const Attributes& attributes,
                       const QByteArray& secret);
    QByteArray lookupWithTool(const Attributes& attributes) const;

private:
    SecretsStore(const SecretsStore&) = delete;
    SecretsStore& operator=(const SecretsStore&) = delete;

    QProcess m_daemon;
    QString m_error;
};

} // namespace MarlinTest
