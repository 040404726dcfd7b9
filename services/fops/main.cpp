// wren-fops-service: runs the session's file operations as jobs with one
// progress window.

#include "fopsservice.h"
#include "runtime/singleapplication.h"
#include "translationloader.h"

#include <QIcon>

#include <sys/resource.h>

namespace {

void loadCatalogue()
{
    Marlin::loadTranslationCatalogue(QStringLiteral("wren-fops-service"));
}

Q_COREAPP_STARTUP_FUNCTION(loadCatalogue)

// A copy or move into a FUSE mount holds each folder it makes for its life
// (TargetFolders): the usual soft limit of 1024 open files would hold few.
// The hard limit is what the system grants.
void raiseDescriptorLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

int main(int argc, char** argv)
{
    raiseDescriptorLimit();
    Marlin::SingleApplication app(argc, argv);
    if (app.isRunning())
        return -1;
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("system-file-manager")));

    Marlin::FOpsService service(&app);
    return app.exec();
}
