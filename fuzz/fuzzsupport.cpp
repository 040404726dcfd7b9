/*
 * Gives the fuzz targets a Qt application without log output, a way to cut one input into parts, a
 * scratch folder and file writing. Where a rule is broken or the surroundings fail, a message goes
 * to stderr and abort() ends the process.
 */
#include "fuzzsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace Marlin {
namespace Fuzz {

namespace {

// Logging costs more than most inputs; a fuzzer looks for crashes and the
// broken rules it checks itself.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "fatal: %s\n", qPrintable(message));
}

} // namespace

void startApplication()
{
    startWidgetApplication(nullptr);
}

void startWidgetApplication(void (*make)(int& argc, char** argv))
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps references to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "marlin-fuzz";
    static char* argv[] = {name, nullptr};
    qInstallMessageHandler(quiet);
    // The library's start-up installs the legacy codec with the application.
    if (make) {
        // Qt reads the platform name while the application is constructed, so it is set before
        // make() runs.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        make(argc, argv);
    } else {
        new QCoreApplication(argc, argv);
    }
}

// With maxParts 2, "a\n====\nb\n====\nc" gives "a" and "b\n====\nc": the last part keeps further
// separators. There is at least one part, possibly empty.
QList<QByteArray> splitInput(const uint8_t* data, size_t size, int maxParts)
{
    static const QByteArray separator("\n====\n");
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QList<QByteArray> parts;
    int from = 0;
    while (parts.size() < maxParts - 1) {
        const int at = input.indexOf(separator, from);
        if (at < 0)
            break;
        // Copies the bytes, since input is only a view of the fuzzer's buffer.
        parts.append(QByteArray(input.constData() + from, at - from));
        from = at + separator.size();
    }
    parts.append(QByteArray(input.constData() + from, input.size() - from));
    return parts;
}

QString scratchFolder()
{
    static QTemporaryDir* folder = new QTemporaryDir;
    if (!folder->isValid())
        fail("no scratch folder");
    return folder->path();
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(contents) != contents.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "broken rule: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

} // namespace Fuzz
} // namespace Marlin
