#pragma once

// The names of the display's windows, as the X server holds them: what the
// tests of the example program look for.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

namespace MarlinTest {

inline QByteArray windowNames()
{
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    if (!tree.waitForFinished(10000))
        return QByteArray();
    return tree.readAllStandardOutput();
}

} // namespace MarlinTest
