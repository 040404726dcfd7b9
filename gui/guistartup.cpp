// The widget library's start-up: Qt runs it when the application object is
// constructed (or at once if it already exists).

#include "translationloader.h"

#include <QCoreApplication>

namespace {

void loadCatalogue()
{
    Marlin::loadTranslationCatalogue(QStringLiteral("libmarlingui"));
}

struct Startup
{
    Startup() { qAddPreRoutine(loadCatalogue); }
};

const Startup startup;

} // namespace
