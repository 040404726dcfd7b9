// Name filters and typed names that outside programs hand to the file
// dialog through its plug-in. Whatever they hold, no filter yields an empty
// pattern and no typed name is empty.

#include "dialogs/filedialog.h"
#include "fuzzsupport.h"

using namespace Marlin;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QStringList filters = FileDialog::splitNameFilter(text);
    MARLIN_FUZZ_CHECK(!text.isEmpty() || filters.isEmpty(), text);
    for (const QString& filter : filters) {
        for (const QString& pattern : FileDialog::patternsOfNameFilter(filter))
            MARLIN_FUZZ_CHECK(!pattern.isEmpty() && !pattern.contains(QLatin1Char(' ')), filter);
    }
    for (const QString& name : FileDialog::typedNames(text))
        MARLIN_FUZZ_CHECK(!name.isEmpty(), text);
    return 0;
}
