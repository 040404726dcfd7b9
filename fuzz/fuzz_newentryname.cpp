// New entry names from templates that anyone may put in a templates folder:
// the template's file name, its desktop-entry text and what its extension
// command printed, cut at lines "====". Whatever they hold, the pattern is
// valid, the default name holds no "/" and the pattern takes it.

#include "fuzzsupport.h"
#include "actions/newentryname_p.h"

#include <QDir>
#include <QFile>
#include <QRegExp>

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString templates = Fuzz::scratchFolder() + QStringLiteral("/templates");
    static const QString folder = Fuzz::scratchFolder() + QStringLiteral("/folder");
    static const bool made = QDir().mkpath(templates) && QDir().mkpath(folder);
    if (!made)
        Fuzz::fail("scratch folders");

    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 3);
    QByteArray name = parts.value(0);
    name.replace('/', '_');
    name.replace('\0', '_');
    if (name.isEmpty() || name == "." || name == "..")
        name = "t";
    name = name.left(255);
    const QString path = templates + QLatin1Char('/') + QFile::decodeName(name);
    QDir(templates).removeRecursively();
    QDir().mkpath(templates);
    Fuzz::writeFile(path, parts.value(1));

    const QByteArray output = parts.value(2);
    const NewEntryNameRules::Proposal proposal = NewEntryNameRules::templateProposal(
        path, [&output](const QString&, QByteArray* printed) {
            *printed = output;
            return true;
        });

    const QString suffix = NewEntryNameRules::suffixFromOutput(output);
    MARLIN_FUZZ_CHECK(suffix.toLocal8Bit().size() <= 32 && !suffix.contains(QLatin1Char('/')), suffix);
    if (proposal.missingTarget)
        return 0;

    const QString pattern = NewEntryNameRules::namePattern(proposal.suffix);
    const QRegExp rx(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    MARLIN_FUZZ_CHECK(rx.isValid(), pattern);
    const QString defaultName = NewEntryNameRules::defaultName(folder, proposal.baseName, proposal.suffix);
    MARLIN_FUZZ_CHECK(!defaultName.isEmpty(), proposal.baseName);
    MARLIN_FUZZ_CHECK(!defaultName.contains(QLatin1Char('/')), defaultName);
    MARLIN_FUZZ_CHECK(rx.exactMatch(defaultName), pattern + QLatin1Char(' ') + defaultName);
    MARLIN_FUZZ_CHECK(proposal.label.isEmpty() || proposal.label.endsWith(QLatin1Char(':')), proposal.label);
    return 0;
}
