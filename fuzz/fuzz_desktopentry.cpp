// Desktop entries: launchers, links and folder descriptions found on the
// desktop and in application folders, written by anyone.

#include "fuzzsupport.h"
#include "wrenuidesktopentry.h"

using namespace Marlin;

// Writes each input to a file, loads it as a desktop entry and checks that the answers agree with
// one another, also after a copy is loaded again. A valid entry goes on to a second file, where
// its own name, comment and icon are set, saved and read back. Both files lie in the scratch
// folder and are overwritten by later inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = Fuzz::scratchFolder() + QStringLiteral("/entry.desktop");
    Fuzz::writeFile(path, QByteArray(reinterpret_cast<const char*>(data), int(size)));

    WrenUIDesktopEntry entry(path);
    // Starts as NoError because the check below wants it to be so exactly when the entry is
    // suitable, and changed whenever it is not.
    WrenUIDesktopEntry::SuitableError error = WrenUIDesktopEntry::NoError;
    const bool suitable = entry.isSuitable(&error);
    MARLIN_FUZZ_CHECK(entry.isValid() || !suitable, path);
    MARLIN_FUZZ_CHECK(suitable == (error == WrenUIDesktopEntry::NoError), path);
    // The checks below pick from this list by position, so its order matters: 0 is the type, 1 the
    // Exec line, 3 the name, 5 the comment, 6 the icon.
    const QStringList values{entry.getType(),
                             entry.getExec(),
                             entry.getTryExec(),
                             entry.getBestAvailableName(),
                             entry.getBestAvailableGenericName(),
                             entry.getBestAvailableComment(),
                             entry.getBestAvailableIcon(),
                             entry.getEntry(QStringLiteral("URL")),
                             entry.getEntry(QStringLiteral("Name[de]"))};
    entry.getTerminal();
    // A copy shares the parse; loading again gives the same answers.
    WrenUIDesktopEntry copy = entry;
    copy.load();
    MARLIN_FUZZ_CHECK(copy.isValid() == entry.isValid() && copy.getExec() == values.at(1), path);

    // Values written by save() read back the same, and the keys it did not
    // set stay.
    if (!entry.isValid())
        return 0;
    // A separate file keeps save() from altering the one that entry was read from.
    static const QString copyPath = Fuzz::scratchFolder() + QStringLiteral("/copy.desktop");
    Fuzz::writeFile(copyPath, QByteArray(reinterpret_cast<const char*>(data), int(size)));
    WrenUIDesktopEntry written(copyPath);
    written.setName(values.at(3));
    written.setComment(values.at(5));
    written.setIcon(values.at(6));
    MARLIN_FUZZ_CHECK(written.save(), path);
    WrenUIDesktopEntry read(copyPath);
    MARLIN_FUZZ_CHECK(read.isValid(), path);
    MARLIN_FUZZ_CHECK(read.getBestAvailableName() == values.at(3), values.at(3));
    MARLIN_FUZZ_CHECK(read.getBestAvailableComment() == values.at(5), values.at(5));
    MARLIN_FUZZ_CHECK(read.getBestAvailableIcon() == values.at(6), values.at(6));
    // Neither key was set above, so they stand for those that save() must keep.
    MARLIN_FUZZ_CHECK(read.getType() == values.at(0) && read.getExec() == values.at(1), path);
    return 0;
}
