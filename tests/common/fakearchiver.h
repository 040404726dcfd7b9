#pragma once

// A stand-in for the desktop archiver's extraction interface
// ("org.kde.ark.DndExtract") on the test's session bus, on a connection of
// its own in the test's thread. One that answers every call, and one that
// never does (the call stays pending until the fake goes).

#include <QDBusMessage>
#include <QObject>
#include <QStringList>

namespace MarlinTest {

class FakeArchiver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.ark.DndExtract")
public:
    enum Mode { Answers, NeverAnswers };

    FakeArchiver(Mode mode, const QString& objectPath);
    ~FakeArchiver() override;

    // Registers the object, and the well-known name when one is given.
    bool start(const QString& wellKnownName = QString());
    // The connection's unique name, as the archiver puts it in a drag.
    QString uniqueName() const;
    QString objectPath() const { return m_objectPath; }
    // The destinations asked for so far, oldest first.
    QStringList destinations() const { return m_destinations; }
    // Returns once every call that this process's session bus connection
    // sent it before has been handled: the calls of one connection reach the
    // object in the order they were sent.
    bool sync();

public Q_SLOTS:
    Q_SCRIPTABLE void extractSelectedFilesTo(const QString& destination,
                                             const QDBusMessage& message);
    // Answers at once; for sync().
    Q_SCRIPTABLE void ping() {}

Q_SIGNALS:
    void called(const QString& destination);

private:
    const Mode m_mode;
    const QString m_objectPath;
    const QString m_connectionName;
    QStringList m_destinations;
    QList<QDBusMessage> m_pending;
};

} // namespace MarlinTest
