// Reduction for the suppression "leak:QDBusConnection::sessionBus" in
// scripts/lsan.supp: Qt's own object outlives the application.
//
// The first QDBusConnection::sessionBus() on the main thread makes a
// QDBusConnectionDispatchEnabler (a QObject of 24 bytes plus its private
// part of 88) whose queued execute() switches on the connection's dispatch
// and then deletes the object with deleteLater(). A process that never runs
// the main event loop afterwards (a test function that only makes blocking
// calls) never runs either: the application's destructor throws the queued
// call away and the object stays, unreachable, at exit.
//
//   c++ -fPIC dbusdispatchenabler.cpp -o dbusdispatchenabler \
//       $(pkg-config --cflags --libs Qt5DBus Qt5Core)
//   tests/isolate --bus -- ./dbusdispatchenabler        # prints the class left
//   tests/isolate --bus -- ./dbusdispatchenabler --run  # prints nothing
//
// With --run the event loop runs once before the end, and nothing is left.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <set>

// Qt's hooks for tools (qhooks_p.h): called for every QObject made and
// destroyed.
extern Q_CORE_EXPORT quintptr qtHookData[];
enum { AddQObjectHook = 3, RemoveQObjectHook = 4 };

namespace {

std::set<QObject*> alive;

void added(QObject* object)
{
    alive.insert(object);
}

void removed(QObject* object)
{
    alive.erase(object);
}

} // namespace

int main(int argc, char** argv)
{
    const bool runLoop = argc > 1 && std::strcmp(argv[1], "--run") == 0;
    std::set<QObject*> before;
    {
        QCoreApplication app(argc, argv);
        qtHookData[AddQObjectHook] = reinterpret_cast<quintptr>(&added);
        qtHookData[RemoveQObjectHook] = reinterpret_cast<quintptr>(&removed);
        if (!QDBusConnection::sessionBus().isConnected())
            return 2;
        if (runLoop) {
            QTimer::singleShot(100, &app, &QCoreApplication::quit);
            app.exec();
        }
    }
    qtHookData[AddQObjectHook] = 0;
    qtHookData[RemoveQObjectHook] = 0;
    // Qt's enabler among the objects that outlived the application.
    for (QObject* object : alive) {
        const char* name = object->metaObject()->className();
        if (std::strcmp(name, "QDBusConnectionDispatchEnabler") == 0)
            std::printf("%s\n", name);
    }
    return 0;
}
