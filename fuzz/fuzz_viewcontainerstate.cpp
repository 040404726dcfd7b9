// A window tab's layout bytes as a host program saved them. Whatever the
// bytes, the container keeps one or two panels with one of them active;
// from empty, cut or damaged bytes it applies nothing.

#include "runtime/entryviewparameters.h"
#include "places/filterablefolderwidget.h"
#include "fuzzsupport.h"
#include "places/viewcontainer.h"

#include <QApplication>
#include <QDataStream>
#include <QSplitter>

using namespace Marlin;

namespace {

ViewContainer* container = nullptr;
QByteArray start;

void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "fatal: %s\n", qPrintable(message));
}

bool readable(const QByteArray& bytes)
{
    QDataStream in(bytes);
    bool leftActive = false;
    bool preview = false;
    QByteArray left;
    QByteArray right;
    in >> leftActive >> preview >> left >> right;
    return !bytes.isEmpty() && in.status() == QDataStream::Ok && !left.isNull();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    static int argc = 1;
    static char name[] = "fuzz_viewcontainerstate";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    // A view's touch scroller registers a gesture recognizer that Qt keeps
    // until the application ends: every input that opened a second panel
    // would keep one block more than it freed, and the fuzzer would search
    // the whole heap for a leak after each. The states read do not depend
    // on it.
    EntryViewParameters::ptr()->setKineticScrollingEnabled(false);
    container = new ViewContainer;
    container->setAttribute(Qt::WA_DeleteOnClose, false);
    start = container->saveState();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    container->restoreState(bytes);
    const QByteArray after = container->saveState();
    if (!readable(bytes))
        MARLIN_FUZZ_CHECK(after == start, QString::fromLatin1(bytes.toHex()));
    const int widgets = container->findChild<QSplitter*>()->count();
    MARLIN_FUZZ_CHECK(widgets == 1 || widgets == 2, QString::number(widgets));
    FilterableFolderWidget* active = container->currentFolderWidget();
    MARLIN_FUZZ_CHECK(active == container->leftFolderWidget() || active == container->rightFolderWidget(),
                      QString::fromLatin1(bytes.toHex()));
    container->restoreState(start);
    MARLIN_FUZZ_CHECK(container->saveState() == start, QString::fromLatin1(bytes.toHex()));
    return 0;
}
