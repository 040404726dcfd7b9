// wren-fops-service: runs the session's file operations as jobs with one
// progress window.

#include "fopsservice.h"
#include "runtime/singleapplication.h"
#include "translationloader.h"

#include <QIcon>

namespace {

void loadCatalogue()
{
    Marlin::loadTranslationCatalogue(QStringLiteral("wren-fops-service"));
}

Q_COREAPP_STARTUP_FUNCTION(loadCatalogue)

} // namespace

int main(int argc, char** argv)
{
    Marlin::SingleApplication app(argc, argv);
    if (app.isRunning())
        return -1;
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("system-file-manager")));

    Marlin::FOpsService service(&app);
    return app.exec();
}
