// Saved table header layouts from a settings file. Whatever the check
// passes, the header takes back, keeps working with, and saves again as a
// layout that passes.

#include "views/headerstatecheck_p.h"
#include "fuzzsupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

using namespace Marlin;

namespace {

// Takes a header layout through restore, use and save once the soundness check has passed it;
// input the check refuses ends the run there. The model is made once with the column count the
// check is given, and each run puts its own view on it.
constexpr int columns = 6;
QStandardItemModel* model = nullptr;

void quiet(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "fatal: %s\n", qPrintable(message));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The platform is chosen while QApplication is constructed, so this has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet);
    // QApplication keeps using argc and argv, so both must outlive this function.
    static int argc = 1;
    static char name[] = "fuzz_headerstate";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    model = new QStandardItemModel(3, columns);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray state(reinterpret_cast<const char*>(data), int(size));
    if (!HeaderStateCheck::isSound(state, columns))
        return 0;
    QTreeView view;
    view.setModel(model);
    view.resize(400, 100);
    MARLIN_FUZZ_CHECK(view.header()->restoreState(state), QString::fromLatin1(state.toHex()));
    // Painting puts the restored layout to use; moving and resizing sections then changes it
    // before it is saved.
    view.grab();
    view.header()->moveSection(0, columns - 1);
    view.header()->resizeSection(1, 10);
    view.grab();
    const QByteArray again = view.header()->saveState();
    MARLIN_FUZZ_CHECK(HeaderStateCheck::isSound(again, columns), QString::fromLatin1(again.toHex()));
    return 0;
}
