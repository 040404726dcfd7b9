// Helper process for tst_process: emits messages or waits to be halted, so
// that the test can check what reaches standard error and how it ends.

#include "runtime/global.h"
#include "runtime/process_p.h"
#include "runtime/service.h"
#include "runtime/singletone.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

using namespace Marlin;

namespace {

void say(const char* text)
{
    // The process dies by a signal: buffered output would be lost.
    const ssize_t written = write(STDOUT_FILENO, text, strlen(text));
    Q_UNUSED(written)
}

void sayReason(const char* name, Core::HaltReason reason)
{
    char line[64];
    snprintf(line, sizeof line, "%s %d\n", name, int(reason));
    say(line);
}

void first(Core::HaltReason reason) { sayReason("first", reason); }
void third(Core::HaltReason reason) { sayReason("third", reason); }
void second(Core::HaltReason reason)
{
    sayReason("second", reason);
    // Added while the list runs: called in the same pass.
    Core::addHaltHandler(&third);
}
void stuck(Core::HaltReason reason)
{
    sayReason("stuck", reason);
    for (;;)
        pause();
}

class Announcing : public Singletone
{
public:
    void release() override { say("released\n"); }
};

class NamedService : public Service
{
public:
    explicit NamedService(const char* name) : m_name(name) {}
    void release() override {}

protected:
    void haltHandler(Core::HaltReason reason) override { sayReason(m_name, reason); }

private:
    const char* m_name;
};

} // namespace

int main(int argc, char** argv)
{
    // Crashes on purpose must not leave core files behind.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    if (mode == QLatin1String("messages")) {
        qDebug("plain debug");
        qInfo("info text");
        qWarning("a warning");
        QMessageLogger("source.cpp", 42, "void f()", "marlin.category")
            .critical("critical with context");
        qWarning().noquote() << QString::fromLatin1("cut here\0never written", 23);
        return 0;
    }
    if (mode == QLatin1String("exit")) {
        // Left to the exit routine: a singleton to release and a shared
        // settings value that nobody wrote.
        static Announcing singleton;
        Global::ptr()->settings()->setValue(QStringLiteral("regularWindow/UsePinchZoom"), false);
        return 0;
    }
    if (mode == QLatin1String("fatal")) {
        qFatal("fatal text");
        return 0;
    }
    if (mode == QLatin1String("halt")) {
        Core::addHaltHandler(&first);
        Core::addHaltHandler(&second);
        Core::installSignalHandlers();
    } else if (mode == QLatin1String("stuck")) {
        Core::addHaltHandler(&stuck);
        Core::installSignalHandlers();
    } else if (mode == QLatin1String("services")) {
        new NamedService("serviceA");
        new NamedService("serviceB");
    } else if (mode == QLatin1String("crash")) {
        Core::addHaltHandler(&first);
        Core::installSignalHandlers();
        QTimer::singleShot(0, [] {
            say("ready\n");
            raise(SIGSEGV);
        });
        return app.exec();
    } else {
        return 2;
    }
    QTimer::singleShot(0, [] { say("ready\n"); });
    return app.exec();
}
