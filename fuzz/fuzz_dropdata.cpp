// What other programs drag onto our widgets: the URI list, the archiver's
// service name and object path, a browser's link and title, the direct-save
// offer. Decoding never fails; the archiver's names and the link reach the
// menus as decoded, without zero bytes, and only names D-Bus can address
// count as valid; the drop menu offers nothing for a place.

#include "views/arkextractmenu.h"
#include "runtime/clipboard.h"
#include "views/drophelperbase.h"
#include "views/dropmenu.h"
#include "fuzzsupport.h"
#include "vfs.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <cstring>

using namespace Marlin;

namespace {

// Turns each input into drag data and plays a whole drag with it: enter, moves over several
// targets, drop. Recorder is the drop target: its overrides count the menu requests and keep their
// arguments, and show nothing. After the drop those records are compared with what the static
// decoders and the clipboard read from the same data, and recorded entries go on into a real
// DropMenu. The widget and the folder are made once at start and serve all inputs.
struct Recorder : DropHelperBase
{
    int arkCalls = 0;
    QString service;
    QString path;
    int menuCalls = 0;
    EntryList entries;
    Qt::DropActions actions;
    int linkCalls = 0;
    QString url;
    QString title;

    void arkExtractContextMenu(const QPoint&, const QString& s, const QString& p,
                               const Entry&) override
    {
        ++arkCalls;
        service = s;
        path = p;
    }
    void dropPopupContextMenu(const QPoint&, Qt::DropActions a, const EntryList& e,
                              const Entry&) override
    {
        ++menuCalls;
        actions = a;
        entries = e;
    }
    void dropTitledShortcutMenu(const QPoint&, const QString& u, const QString& t,
                                const Entry&) override
    {
        ++linkCalls;
        url = u;
        title = t;
    }
};

// True when text holds only ASCII letters, digits, '_' and characters of extra; empty text passes.
// The range test comes before strchr for two reasons: strchr would find a zero in the string's own
// terminator, and the cast to char would cut U+012F down to '/'.
bool onlyOf(const QString& text, const char* extra)
{
    for (QChar c : text) {
        const ushort u = c.unicode();
        const bool alnum = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alnum && u != '_' && !(u > 0 && u < 128 && std::strchr(extra, char(u))))
            return false;
    }
    return true;
}

QWidget* widget = nullptr;
Entry folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The application has to exist before the QWidget below can be made.
    Fuzz::startWidgetApplication([](int& argc, char** argv) { new QApplication(argc, argv); });
    VFS::ptr();
    Clipboard::ptr();
    widget = new QWidget;
    const QString scratch = Fuzz::scratchFolder();
    QDir().mkpath(scratch + QStringLiteral("/dst"));
    folder = Clipboard::compatibleEntry(VFS::ptr()->entry(scratch + QStringLiteral("/dst")));
    return 0;
}

// Parts: the URI list, the archiver's service, its object path, the link
// data, the direct-save offer; a format is on the data when its part is in
// the input. The first byte of the input picks the modifiers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const char* const formats[] = {
        "text/uri-list", "application/x-kde-ark-dndextract-service",
        "application/x-kde-ark-dndextract-path", "_NETSCAPE_URL", "XdndDirectSave0"};
    // The 5 matches the length of formats, which the loop indexes by part number.
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 5);
    QMimeData mime;
    for (int i = 0; i < parts.size(); ++i)
        mime.setData(QLatin1String(formats[i]), parts.at(i));
    const quint8 first = size ? data[0] : 0;
    Qt::KeyboardModifiers modifiers;
    if (first & 1)
        modifiers |= Qt::ShiftModifier;
    if (first & 2)
        modifiers |= Qt::ControlModifier;
    if (first & 4)
        modifiers |= Qt::AltModifier;
    // Bits 0 to 2 chose the modifiers, bits 3 to 5 choose the actions offered. A first byte of 13
    // (binary 001101) gives Shift and Alt, and 13 >> 3 = 1 offers only CopyAction.
    const Qt::DropActions possible = Qt::DropActions((first >> 3) & 7);

    const QString service = DropHelperBase::arkExtractService(&mime);
    const QString path = DropHelperBase::arkExtractPath(&mime);
    MARLIN_FUZZ_CHECK(!service.contains(QChar(0)) && !path.contains(QChar(0)), service + path);
    if (ArkExtractMenu::isValidBusName(service))
        MARLIN_FUZZ_CHECK(service.size() <= 255 && onlyOf(service, ".:-"), service);
    if (ArkExtractMenu::isValidObjectPath(path))
        MARLIN_FUZZ_CHECK(path.startsWith(QLatin1Char('/')) && onlyOf(path, "/") && !path.contains(QLatin1String("//")), path);

    const EntryList dropped = Clipboard::ptr()->dropEntries(&mime);
    // The null entry stands for a drop without a destination. A new Recorder in each round keeps
    // the counts apart.
    for (const Entry& dst : {folder, Entry()}) {
        Recorder recorder;
        QDragEnterEvent enter(QPoint(1, 1), possible, &mime, Qt::LeftButton, modifiers);
        recorder.checkDragEnter(&enter);
        QDragMoveEvent move(QPoint(1, 1), possible, &mime, Qt::LeftButton, modifiers);
        for (const Entry& target : {dst, VFS::ptr()->trashEntry(), VFS::ptr()->favoritesEntry()})
            recorder.canDropOn(&move, target);
        QDropEvent drop(QPointF(1, 1), possible, &mime, Qt::LeftButton, modifiers);
        recorder.handleDrop(&drop, dst, widget);
        // Events posted during the drop run here, while the recorder and the mime data still
        // exist, so requests made that way are seen below too.
        QCoreApplication::processEvents();

        if (recorder.arkCalls) {
            MARLIN_FUZZ_CHECK(recorder.service == service && recorder.path == path, service + path);
        }
        if (recorder.linkCalls) {
            MARLIN_FUZZ_CHECK(!recorder.url.contains(QLatin1Char('\n'))
                                  && !recorder.title.contains(QLatin1Char('\n'))
                                  && !recorder.url.contains(QChar(0)),
                              recorder.url);
        }
        if (recorder.menuCalls) {
            MARLIN_FUZZ_CHECK(recorder.entries == dropped, QString::number(dropped.size()));
            // Fails on an action the source did not offer: with copy and link offered (5), a
            // recorded move (2) gives 2 & ~5 = 2.
            MARLIN_FUZZ_CHECK((recorder.actions & ~possible) == 0, QString::number(int(recorder.actions)));
            DropMenu menu;
            // The menu gets a real folder also in the round with the null destination.
            menu.setDropParameters(recorder.actions, recorder.entries, dst.isNull() ? folder : dst);
            menu.rebuildActions();
            if (recorder.entries.hasPlace())
                MARLIN_FUZZ_CHECK(menu.isEmpty(), QString());
        }
    }
    return 0;
}
