#pragma once

// The rules behind NewEntryName, apart from the dialog: what a template
// proposes, what an extension command's output may become, the pattern a
// name must match and the default name. Shared with its tests and fuzzer.

#include <QByteArray>
#include <QString>

#include <functional>

namespace Marlin {
namespace NewEntryNameRules {

struct Proposal
{
    QString baseName;
    QString suffix;
    QString label;
    // A link template whose target does not exist: nothing is asked.
    bool missingTarget = false;
};

// Runs a desktop template's X-Wren-ExtensionExec command line; true with
// its standard output only when it exited normally with code 0 in time.
using CommandRunner = std::function<bool(const QString& command, QByteArray* output)>;

// The command line split without a shell, the program started directly and
// stopped after the bound.
bool runExtensionCommand(const QString& command, QByteArray* output);
// For the tests: the bound in milliseconds (30,000 unless changed).
void setExtensionCommandTimeout(int milliseconds);

// A suffix from a command's output: the trimmed text when it is at most
// 32 bytes and holds no "/", blank or control character; else null.
QString suffixFromOutput(const QByteArray& output);

Proposal templateProposal(const QString& templatePath, const CommandRunner& run);

// A validator pattern that refuses "/" and requires ".suffix" at the end
// (not for "txt", which a text file may go without).
QString namePattern(const QString& suffix);

// A name free in the folder; a "/" of the base name becomes "-".
QString defaultName(const QString& dirPath, const QString& baseName, const QString& suffix);

} // namespace NewEntryNameRules
} // namespace Marlin
