#pragma once

// The record that recording stand-ins of command-line tools keep in a
// folder of their own: "log", a line per start and per line read from the
// input, and "NAME.out" files they print.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace MarlinTest {

// The lines logged since the last call; the log starts anew.
QStringList takeToolLog(const QString& folder);

// Sets what the stand-in prints from the file name of the folder.
bool writeToolOutput(const QString& folder, const QString& name, const QByteArray& output);

} // namespace MarlinTest
