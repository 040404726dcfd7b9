#pragma once

// A stand-in for the desktop's secrets store on the test's private bus, for
// what the real one cannot be made to do in a test: answer in the wrong
// form, leave while it asks, or have the user unlock items through a
// prompt. It owns "org.freedesktop.secrets" on a connection of its own
// while started; the items and the way the next prompt ends are the test's.

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace MarlinTest {

class FakeSecretsStore : public QDBusVirtualObject
{
public:
    struct Item
    {
        QMap<QString, QString> attributes;
        QByteArray secret;
        bool locked = false;
    };

    // How a prompt ends.
    enum Prompt {
        PromptUnlocksItems,       // Completed with the items' paths
        PromptUnlocksCollections, // Completed with their collections' paths
        PromptDismissed,
        PromptLeaves,             // the store leaves the bus instead
    };

    FakeSecretsStore();
    ~FakeSecretsStore() override;

    bool start();
    void stop();

    // Items by object path, under /org/freedesktop/secrets/collection/.
    QMap<QString, Item> items;
    Prompt prompt = PromptUnlocksItems;
    // Answers in the wrong form for one method ("SearchItems",
    // "Attributes", "Label", "GetSecret", "Prompt"), or "" for none.
    QString malformed;
    // The methods called so far, oldest first (a property read by its
    // property's name), but Close.
    QStringList calls;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void complete(const QString& prompt, bool dismissed, const QVariant& result);

    QDBusConnection m_connection;
    QStringList m_unlocking;
    bool m_started = false;
};

} // namespace MarlinTest
