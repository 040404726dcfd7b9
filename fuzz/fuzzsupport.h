#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace Marlin {
namespace Fuzz {

// Makes the process's core application once (the VFS library's start-up
// then installs its locale codec), with every log line dropped; a fatal
// one still ends the run.
void startApplication();

// The same for targets that need widgets: the application object is made by
// the caller's function (a QApplication), on the offscreen platform.
void startWidgetApplication(void (*make)(int& argc, char** argv));

// The input in at most maxParts parts, cut at each line "====".
QList<QByteArray> splitInput(const uint8_t* data, size_t size, int maxParts);

// A folder of this process that the targets may fill and empty at will.
QString scratchFolder();

// Replaces the file's contents; aborts when it cannot, as that is no finding.
void writeFile(const QString& path, const QByteArray& contents);

// Ends the run with the message: the input broke a rule of the target.
[[noreturn]] void fail(const char* what, const QString& detail = QString());

} // namespace Fuzz
} // namespace Marlin

#define MARLIN_FUZZ_CHECK(condition, detail)                                                       \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::Marlin::Fuzz::fail(#condition, detail);                                              \
    } while (false)
