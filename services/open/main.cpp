// wren-open-service: opens files and URLs with their applications for every
// window of the session, and keeps the MIME-type associations.

#include "openservice.h"
#include "runtime/singleapplication.h"
#include "translationloader.h"

#include <QDir>

namespace {

void loadCatalogue()
{
    Marlin::loadTranslationCatalogue(QStringLiteral("wren-open-service"));
}

Q_COREAPP_STARTUP_FUNCTION(loadCatalogue)

} // namespace

int main(int argc, char** argv)
{
    Marlin::SingleApplication app(argc, argv);
    if (app.isRunning())
        return -1;

    // Programs it starts without a working folder of their own start here,
    // not wherever the bus happened to start the service.
    const QString home = QDir::homePath();
    if (!home.isEmpty())
        QDir::setCurrent(home);

    Marlin::OpenService service(&app);
    return app.exec();
}
