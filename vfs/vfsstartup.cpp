// The library's start-up: Qt runs these routines when the application object
// is constructed (or at once if it already exists).

#include "legacycodec.h"
#include "metatypes.h"
#include "translationloader.h"

#include <QCoreApplication>

namespace {

void loadCatalogue()
{
    Marlin::loadTranslationCatalogue(QStringLiteral("libmarlinvfs"));
}

struct Startup
{
    Startup()
    {
        qAddPreRoutine(Marlin::installLegacyCodec);
        qAddPreRoutine(Marlin::registerMetaTypes);
        qAddPreRoutine(loadCatalogue);
    }
};

const Startup startup;

} // namespace
