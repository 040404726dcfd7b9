#pragma once

// The dialogue of a stand-in program (see tests/vfs/standins) kept in a
// folder of its own: the lines it plays at its next starts, and how often it
// has started.

#include <QString>
#include <QStringList>

namespace MarlinTest {

// Empties the folder and writes the stand-in's lines for its next starts.
void writeStandinScript(const QString& folder, const QStringList& lines);

// How often the stand-in has started since its script was written.
int standinStarts(const QString& folder);

} // namespace MarlinTest
