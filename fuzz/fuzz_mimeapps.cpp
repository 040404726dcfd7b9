// mimeapps.list files as other programs may leave them: the store reads any
// text, and the lists and network commands it writes read back equal.

#include "fuzzsupport.h"
#include "mimeappscore.h"
#include "wrenmimeappslists.h"

#include <QDir>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    const QString root = Fuzz::scratchFolder();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/etc")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(root + QStringLiteral("/share")));
    qunsetenv("XDG_CURRENT_DESKTOP");
    QDir().mkpath(root + QStringLiteral("/config"));
    // The machine's MIME database alone, for the aliases of the types.
    QDir().mkpath(root + QStringLiteral("/share"));
    QFile::link(QStringLiteral("/usr/share/mime"), root + QStringLiteral("/share/mime"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 3);
    MimeAppsCore* core = MimeAppsCore::ptr();
    Fuzz::writeFile(GetWritableMimeappsList(), parts.value(0));
    core->mimeTypeApplications(QStringLiteral("text/plain"));
    core->defaultWebBrowserExec();

    const QString group = QStringLiteral("Added Associations");
    const QString type = QStringLiteral("text/plain");
    QStringList ids;
    for (const QByteArray& line : parts.value(1).split('\n')) {
        const QString id = QString::fromUtf8(line);
        // Lists cannot hold empty items, and invalid UTF-8 is no text.
        if (!id.isEmpty() && id.toUtf8() == line)
            ids << id;
    }
    core->writeAssociationList(group, type, ids);
    const QStringList back = core->readAssociationList(group, type);
    MARLIN_FUZZ_CHECK(back == ids, ids.join(QLatin1Char('|')) + QStringLiteral(" read as ") + back.join(QLatin1Char('|')));
    // Under an alias, whatever spellings the file already held: read back
    // by either name.
    core->mimeTypeApplications(QStringLiteral("text/x-c"));
    core->writeAssociationList(group, QStringLiteral("text/x-c"), ids);
    for (const QString& name : {QStringLiteral("text/x-csrc"), QStringLiteral("text/x-c")}) {
        const QStringList aliased = core->readAssociationList(group, name);
        MARLIN_FUZZ_CHECK(aliased == ids,
                          ids.join(QLatin1Char('|')) + QStringLiteral(" read for ") + name + QStringLiteral(" as ")
                              + aliased.join(QLatin1Char('|')));
    }

    const QString command = QString::fromUtf8(parts.value(2));
    if (command.toUtf8() == parts.value(2)) {
        core->setDefaultMailSenderExec(command);
        MARLIN_FUZZ_CHECK(core->defaultMailSenderExec() == command, command);
    }
    return 0;
}
