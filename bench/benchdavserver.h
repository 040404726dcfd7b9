#pragma once

// The WebDAV benchmarks' Apache: root in a mount namespace of its own, the
// server's folders in root, one user bob with the password given.

#include "davserver.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

inline bool startBenchDavServer(MarlinTest::DavServer& server, const QString& root, const QString& password)
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "needs root in a mount namespace of its own\n");
        return false;
    }
    // The server's workers run as nobody.
    ::chmod(QFile::encodeName(root).constData(), 0755);
    if (!server.setUp() || !server.addUser(QStringLiteral("bob"), password) || !server.start()) {
        std::fprintf(stderr, "Apache did not start\n");
        return false;
    }
    return true;
}
