#pragma once

// The test's side of the fake file-operation and open services (the program
// fakeservice, started by the test's bus on demand): what the fake recorded,
// the answers it gives, the signals it sends.

#include <QDBusArgument>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace MarlinTest {

// A D-Bus value as text, whatever its type: "(a, b, 1)" for a structure,
// "[x, y]" for an array, "{key: value}" for a map, variants by their
// contents, basic values as QVariant::toString() gives them.
QString dbusText(const QVariant& value);

// One call as it reached the fake.
struct RecordedCall
{
    QString path;
    QString interface;
    QString member;
    QString signature;
    bool replyExpected = false;
    // Records arrive as QDBusArgument: read them with qdbus_cast<T>().
    QVariantList arguments;

    // "PATH INTERFACE.MEMBER(SIGNATURE)", and " without reply" for a call
    // that its sender does not wait for.
    QString message() const;
    // The arguments as dbusText() renders them.
    QStringList argumentTexts() const;
};

class FakeServiceControl
{
public:
    explicit FakeServiceControl(const QString& serviceName);

    QString serviceName() const { return m_serviceName; }

    // Every call since the last clearCalls(), oldest first; calls to this
    // control object are not among them.
    QList<RecordedCall> calls() const;
    // Those of one member.
    QList<RecordedCall> calls(const QString& member) const;
    bool clearCalls();

    // The member's answer from now on: these values, or this error.
    // Without one, a method with no reply values answers empty and one with
    // values answers the error org.marlin.test.Error.NoAnswer.
    bool setReply(const QString& member, const QVariantList& values);
    bool setError(const QString& member, const QString& name, const QString& message);
    bool clearAnswers();
    // The service's replies from now on come this many milliseconds late
    // (0: at once); the control object still answers at once.
    bool setReplyDelay(int milliseconds);

    bool emitSignal(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments);
    bool quit();

private:
    QDBusMessage control(const QString& member, const QVariantList& arguments) const;

    const QString m_serviceName;
};

} // namespace MarlinTest
