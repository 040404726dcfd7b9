// The clipboard and drag formats on the offscreen platform's clipboard, and
// the archive mounts that the clipboard's content holds, against a fake VFS
// service.

#include "glibfileuri.h"

#include "clients/archivemountsmanagerproxy.h"
#include "runtime/clipboard.h"
#include "runtime/clipboardprocessor.h"
#include "fakevfsservice.h"
#include "vfs.h"
#include "vfssettings.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

namespace {

// The fake service keeps its replies, recorded calls and signals under this name.
const QString manager = QStringLiteral("ArchiveMountsManager");
// Holds a first line "copy" or "cut", then one URL per line, with no line end after the last. It
// carries the operation and the files together, whereas a URI list needs cutType beside it.
const QString gnomeType = QStringLiteral("x-special/gnome-copied-files");
const QString uriListType = QStringLiteral("text/uri-list");
const QString cutType = QStringLiteral("application/x-kde-cutselection");
// Tells a child process started from this same program to run runWithoutGui() instead of the
// tests.
const char noGuiArgument[] = "--without-gui";

// Leaves an empty file; an existing one is emptied. That is enough here, since the tests look at
// names and paths, not at contents.
bool makeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// The form in which a path stands in the clipboard formats: "/f 2" becomes "/f%202".
QByteArray encoded(const QString& path)
{
    return QUrl::fromLocalFile(path).toEncoded();
}

using MarlinTest::glibPath;
using MarlinTest::glibUri;

// Data as another program offers it: the bytes as they were sent. (An own
// QMimeData rewrites "text/uri-list" into a list of URLs.)
class ForeignMimeData : public QMimeData
{
public:
    // Keeps the two lists in step: the bytes of a format stand at the same index as its name.
    // Adding a format twice would leave the second value unreachable, as the lookup takes the
    // first match.
    void add(const QString& format, const QByteArray& bytes)
    {
        m_formats.append(format);
        m_bytes.append(bytes);
    }
    QStringList formats() const override { return m_formats; }
    bool hasFormat(const QString& format) const override { return m_formats.contains(format); }

protected:
    // QMimeData::data() ends up here. The requested type is ignored, so the bytes come back
    // unconverted; an unknown format gives an invalid QVariant, which reads as empty data.
    QVariant retrieveData(const QString& format, QVariant::Type) const override
    {
        const int i = m_formats.indexOf(format);
        return i < 0 ? QVariant() : QVariant(m_bytes.at(i));
    }

private:
    QStringList m_formats;
    QByteArrayList m_bytes;
};

// Takes a format of its own, and also names one of the built-in ones.
class TestProcessor : public ClipboardProcessor
{
public:
    QStringList mimeTypes() const override
    {
        // Naming uriListType as well lets registeredProcessor() check that a format known twice is
        // listed once.
        return {QStringLiteral("application/x-test"), uriListType};
    }
    void writeUrls(QMimeData* data, Clipboard::Operation, const QList<QUrl>& urls) const override
    {
        // Writes the number of URLs, so one dragged file gives "1". The URI list is left to the
        // built-in processor although mimeTypes() names it.
        data->setData(QStringLiteral("application/x-test"), QByteArray::number(urls.size()));
    }
    QList<QUrl> readUrls(const QMimeData* data, Clipboard::Operation,
                         bool* handled) const override
    {
        *handled = data->hasFormat(QStringLiteral("application/x-test"));
        // Built even when the format is absent, then as a bare "test:" URL. The result therefore
        // counts only together with the handled flag set above.
        return {QUrl(QStringLiteral("test:") + QLatin1String(data->data(QStringLiteral("application/x-test"))))};
    }
};

// A process without a GUI application has no clipboard.
int runWithoutGui(int argc, char** argv)
{
    // Runs in the child process that withoutGui() starts. The exit code names the failed step: 1
    // when a clipboard or its data turned up, 2 when entries were reported, 0 when neither
    // happened. A crash in between shows as an abnormal exit.
    QCoreApplication app(argc, argv);
    Clipboard* clipboard = Clipboard::ptr();
    // The second call is reached only when clipboard() returned null, so it also tries
    // clipboardMimeData() with a null pointer.
    if (Clipboard::clipboard() || Clipboard::clipboardMimeData(Clipboard::clipboard()))
        return 1;
    // Nothing can be stored here; the point is that both calls return without a clipboard to write
    // to.
    clipboard->setEntries(EntryList(), Clipboard::ClipboardCopy);
    clipboard->clear();
    if (!clipboard->entries(Clipboard::ClipboardCopy).isEmpty())
        return 2;
    return 0;
}

} // namespace

class TestClipboard : public QObject
{
    Q_OBJECT
private:
    // Created in initTestCase() rather than with the test object, and released in
    // cleanupTestCase(), while the application still exists.
    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    QString m_root;
    QString m_archive;
    // The real path of the inner archive, m/1/in.zip in the outer one's mount folder, not the
    // d/a.zip/in.zip path under which entries reach it.
    QString m_inner;

    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    Entry entry(const QString& name) const { return VFS::ptr()->entry(path(name)); }
    ArchiveMountsManagerProxy* mounts() const { return VFS::ptr()->archiveMountsManager(); }
    // The calls add up over the whole run, so a later test has to compare with the count it
    // started from.
    QList<QVariantList> unmounts() const
    {
        return m_service->calls(manager, QStringLiteral("unmount"));
    }

    // One reference of the test's own on each archive, which mounts it
    // through this process.
    void mountBoth()
    {
        // Both archives are mounted through the same method, so the reply must be replaced between
        // the calls; otherwise the two would share a mount folder. A returned count of 1 means
        // that this was the first reference.
        m_service->setReply(manager, QStringLiteral("mount"), {path(QStringLiteral("m/1"))});
        QCOMPARE(mounts()->refMountPath(m_archive), 1);
        m_service->setReply(manager, QStringLiteral("mount"), {path(QStringLiteral("m/2"))});
        QCOMPARE(mounts()->refMountPath(m_inner), 1);
    }

    // The service's report that an archive is no longer mounted.
    void serviceUnmounted(const QString& archive)
    {
        // The spy has to exist before the signal is sent, or an early arrival would be missed.
        // Waiting runs the event loop, in which the proxy hears of the change and drops the mount
        // path.
        QSignalSpy removed(mounts(), &ArchiveMountsManagerProxy::mountRemoved);
        QVERIFY(m_service->emitSignal(manager, QStringLiteral("mountRemoved"), {archive}));
        QVERIFY(removed.wait());
        QVERIFY(mounts()->mountPath(archive).isEmpty());
    }

    static QClipboard* board() { return QGuiApplication::clipboard(); }

    // The formats of the clipboard's data and their bytes.
    static QList<QPair<QString, QByteArray>> contents(const QMimeData* data)
    {
        // A list of pairs rather than a map, so that comparisons also cover the order in which the
        // formats are offered.
        QList<QPair<QString, QByteArray>> result;
        const QStringList formats = data->formats();
        for (const QString& format : formats)
            result.append(qMakePair(format, data->data(format)));
        return result;
    }

    static EntryList list(const QVector<Entry>& entries) { return EntryList(entries); }

private Q_SLOTS:
    void initTestCase()
    {
        // The replies are set before the service starts, and it starts before VFS::ptr() is first
        // used here, so early questions find an answer.
        m_service = std::make_unique<FakeVfsService>();
        // Starts with no mounts, so that the first reference on each archive really has to mount
        // it.
        m_service->setReply(manager, QStringLiteral("mounts"),
                            {QVariant::fromValue(ArchiveMounts())});
        m_service->setReply(manager, QStringLiteral("unmount"), {true});
        QVERIFY(m_service->start());
        QVERIFY(VFS::ptr());
        // The archives are empty files: this extension and the fake service's replies are what
        // make them archives.
        VFS::settings()->setArchiveExtensions({{QStringLiteral(".zip"), false}});

        // d/a.zip is mounted on m/1, which holds in.zip, mounted on m/2;
        // d/b.zip is not mounted.
        QVERIFY(m_dir.isValid());
        // The temporary folder may be reached through a symbolic link. Paths are compared as
        // strings below, so links are resolved once, here.
        m_root = QDir(m_dir.path()).canonicalPath();
        QDir root(m_root);
        for (const char* folder : {"d", "m/1", "m/2", "plain"})
            QVERIFY(root.mkpath(QLatin1String(folder)));
        for (const char* file : {"d/a.zip", "d/b.zip", "m/1/x", "m/1/y", "m/1/in.zip", "m/2/z",
                                 "plain/f1", "plain/f 2"})
            QVERIFY(makeFile(path(QLatin1String(file))));
        m_archive = path(QStringLiteral("d/a.zip"));
        m_inner = path(QStringLiteral("m/1/in.zip"));

        mountBoth();
        // Follows both mounts: d/a.zip leads to m/1, in.zip in there leads to m/2, and z is found
        // as m/2/z. If this fails, the archive tests have nothing to stand on.
        QCOMPARE(entry(QStringLiteral("d/a.zip/in.zip/z")).localPath(), path(QStringLiteral("m/2/z")));
    }

    void cleanupTestCase()
    {
        // Clears while the service is still running, so that references held for the content can
        // be given back.
        Clipboard::ptr()->clear();
        m_service.reset();
    }

    void registeredTypes()
    {
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("text/uri-list-x"), QByteArray());
        data->setData(cutType, "1");
        data->setData(gnomeType, QByteArray());
        data->setData(QStringLiteral("text/plain"), "x");
        // The result follows the registered order, not the order of the data. The longer name
        // "text/uri-list-x" is reported as "text/uri-list", yet yields no URLs when read, as the
        // row "similar name" shows. Empty bytes do not matter: the format's presence counts.
        QCOMPARE(Clipboard::ptr()->actualMimeTypes(data.get()),
                 (QStringList{gnomeType, uriListType, cutType}));
        QVERIFY(Clipboard::ptr()->actualMimeTypes(nullptr).isEmpty());
    }

    void formats_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QByteArray>("gnome");
        QTest::addColumn<QByteArray>("cutMarker");
        QTest::newRow("copy") << int(Clipboard::ClipboardCopy) << QByteArray("copy")
                              << QByteArray("0");
        QTest::newRow("cut") << int(Clipboard::ClipboardCut) << QByteArray("cut") << QByteArray("1");
    }

    void formats()
    {
        QFETCH(int, operation);
        QFETCH(QByteArray, gnome);
        QFETCH(QByteArray, cutMarker);
        const EntryList entries =
            list({entry(QStringLiteral("plain/f1")), entry(QStringLiteral("plain/f 2"))});
        const QByteArray u1 = encoded(path(QStringLiteral("plain/f1")));
        const QByteArray u2 = encoded(path(QStringLiteral("plain/f 2")));
        // Makes sure the second name really needs escaping, or the expected bytes would prove
        // less.
        QVERIFY(u2.endsWith("/f%202"));

        Clipboard* clipboard = Clipboard::ptr();
        clipboard->setEntries(entries, Clipboard::Operation(operation));
        // The two lists end differently: line feeds stand between the entries of the first, while
        // CR LF follows each URL of the second, the last included.
        const QList<QPair<QString, QByteArray>> expected{
            {gnomeType, gnome + '\n' + u1 + '\n' + u2},
            {uriListType, u1 + "\r\n" + u2 + "\r\n"},
            {cutType, cutMarker},
        };
        QCOMPARE(contents(Clipboard::clipboardMimeData(board())), expected);
        // Neither file lies in an archive, so the content has nothing to keep mounted.
        QVERIFY(clipboard->archiveMountPoints().empty());

        const auto other = operation == Clipboard::ClipboardCopy ? Clipboard::ClipboardCut
                                                                 : Clipboard::ClipboardCopy;
        QCOMPARE(clipboard->entries(Clipboard::Operation(operation)).paths(), entries.paths());
        // Content set for one operation must not be readable as the other, or a cut could be
        // pasted as a copy.
        QVERIFY(clipboard->entries(other).isEmpty());
    }

    void emptyCopy()
    {
        Clipboard::ptr()->setEntries(EntryList(), Clipboard::ClipboardCopy);
        // The same layout with no URLs: the header keeps its line feed, the URI list is empty, and
        // the marker still says copy.
        const QList<QPair<QString, QByteArray>> expected{
            {gnomeType, "copy\n"}, {uriListType, ""}, {cutType, "0"}};
        QCOMPARE(contents(Clipboard::clipboardMimeData(board())), expected);
    }

    void drag()
    {
        const EntryList entries =
            list({entry(QStringLiteral("plain/f1")), entry(QStringLiteral("plain/f 2"))});
        // The caller owns the returned data. It carries the URI list without header or marker,
        // because whether a drop copies or moves is not decided when the drag starts.
        std::unique_ptr<QMimeData> data(Clipboard::ptr()->dragMimeData(entries));
        const QList<QPair<QString, QByteArray>> expected{
            {uriListType, encoded(path(QStringLiteral("plain/f1"))) + "\r\n"
                              + encoded(path(QStringLiteral("plain/f 2"))) + "\r\n"}};
        QCOMPARE(contents(data.get()), expected);
        QCOMPARE(Clipboard::ptr()->dropEntries(data.get()).paths(), entries.paths());
        QVERIFY(Clipboard::ptr()->dropEntries(nullptr).isEmpty());
    }

    void reading_data()
    {
        // The types and values columns belong together by position and need the same length. An
        // empty string among the expected URLs stands for an empty URL, while an empty list means
        // that nothing was read.
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QByteArrayList>("values");
        QTest::addColumn<int>("operation");
        QTest::addColumn<QStringList>("urls");

        const int drag = Clipboard::ClipboardDrag;
        const int copy = Clipboard::ClipboardCopy;
        const int cut = Clipboard::ClipboardCut;
        const QStringList uriOnly{uriListType};
        const QStringList uriAndCut{uriListType, cutType};
        const QStringList gnomeAndUri{gnomeType, uriListType};

        QTest::newRow("list without marker is a copy")
            << uriOnly << QByteArrayList{"file:///a\r\n"} << copy << QStringList{"file:///a"};
        QTest::newRow("list without marker is no cut")
            << uriOnly << QByteArrayList{"file:///a\r\n"} << cut << QStringList{};
        QTest::newRow("marker 1 is a cut") << uriAndCut << QByteArrayList{"file:///a\r\n", "1"}
                                           << cut << QStringList{"file:///a"};
        QTest::newRow("marker 1 is no copy")
            << uriAndCut << QByteArrayList{"file:///a\r\n", "1"} << copy << QStringList{};
        QTest::newRow("other marker is a copy") << uriAndCut << QByteArrayList{"file:///a", "x"}
                                                << copy << QStringList{"file:///a"};
        QTest::newRow("drop ignores the marker") << uriAndCut << QByteArrayList{"file:///a", "1"}
                                                 << drag << QStringList{"file:///a"};
        // The length is given because the text ends in a NUL, which a plain C string would lose: 9
        // + 1 + 2 + 1 + 9 + 2 + 1 = 25 bytes. The NUL and the final line end add no URL, but the
        // blank line in the middle does.
        QTest::newRow("blank line is an empty url")
            << uriOnly << QByteArrayList{QByteArray("file:///a\n  \nfile:///b\r\n\0", 25)} << copy
            << QStringList{"file:///a", "", "file:///b"};
        // Here the blank line is skipped, unlike in the URI list of the row above.
        QTest::newRow("gnome copy") << QStringList{gnomeType}
                                    << QByteArrayList{"copy\nfile:///a\n  \nfile:///b"} << copy
                                    << QStringList{"file:///a", "file:///b"};
        // Blanks around the header word are ignored, and so is the closing NUL, the last of the 17
        // bytes.
        QTest::newRow("gnome cut with padding")
            << QStringList{gnomeType} << QByteArrayList{QByteArray(" cut \nfile:///a\n\0", 17)}
            << cut << QStringList{"file:///a"};
        QTest::newRow("gnome header decides")
            << gnomeAndUri << QByteArrayList{"cut\nfile:///a", "file:///b\r\n"} << copy
            << QStringList{};
        QTest::newRow("gnome unknown header")
            << gnomeAndUri << QByteArrayList{"link\nfile:///a", "file:///b\r\n"} << copy
            << QStringList{};
        QTest::newRow("gnome header only")
            << gnomeAndUri << QByteArrayList{"copy", "file:///b\r\n"} << copy << QStringList{};
        // Empty bytes count as no answer, so here the URI list is read after all.
        QTest::newRow("empty gnome falls back")
            << gnomeAndUri << QByteArrayList{"", "file:///b\r\n"} << copy
            << QStringList{"file:///b"};
        // A drop passes over the header format even where it is present and valid.
        QTest::newRow("drop reads the list only")
            << gnomeAndUri << QByteArrayList{"copy\nfile:///a", "file:///b\r\n"} << drag
            << QStringList{"file:///b"};
        QTest::newRow("similar name") << QStringList{"text/uri-list-x"}
                                      << QByteArrayList{"file:///a"} << copy << QStringList{};
        // Lines whose first character after blanks is "#" are left out, including a lone "#", so
        // one URL remains of the four lines.
        QTest::newRow("comment lines") << uriOnly
                                       << QByteArrayList{"# from a tool\r\nfile:///a\r\n  #x\r\n#\r\n"}
                                       << drag << QStringList{"file:///a"};
        QTest::newRow("no known format") << QStringList{"text/plain"}
                                         << QByteArrayList{"file:///a"} << copy << QStringList{};
    }

    void reading()
    {
        QFETCH(QStringList, types);
        QFETCH(QByteArrayList, values);
        QFETCH(int, operation);
        QFETCH(QStringList, urls);
        // Has to be the foreign kind: a plain QMimeData would rewrite the URI list and lose the
        // blank lines and NUL bytes that the rows are about.
        auto data = std::make_unique<ForeignMimeData>();
        for (int i = 0; i < types.size(); ++i)
            data->add(types.at(i), values.at(i));
        QStringList result;
        const QList<QUrl> read = Clipboard::ptr()->urlsFor(Clipboard::Operation(operation), data.get());
        for (const QUrl& url : read)
            result.append(url.toString());
        QCOMPARE(result, urls);
    }

    void archiveReferences()
    {
        Clipboard* clipboard = Clipboard::ptr();
        // Two entries in one archive, one in an archive inside it, and an
        // archive that is not mounted.
        clipboard->setEntries(list({entry(QStringLiteral("d/a.zip/x")),
                                    entry(QStringLiteral("d/a.zip/y")),
                                    entry(QStringLiteral("d/a.zip/in.zip/z")),
                                    entry(QStringLiteral("d/b.zip"))}),
                              Clipboard::ClipboardCopy);
        // One reference per archive, not per entry: x and y share m_archive. The entry d/b.zip is
        // the archive file itself, so it needs no mount.
        QCOMPARE(clipboard->archiveMountPoints(), (std::set<QString>{m_archive, m_inner}));
        // Still the two calls made by mountBoth(): referring to a mounted archive sends nothing to
        // the service.
        QCOMPARE(m_service->callCount(manager, QStringLiteral("mount")), 2);

        // The clipboard alone keeps them mounted now.
        QCOMPARE(mounts()->unrefMountPath(m_archive), 1);
        QCOMPARE(mounts()->unrefMountPath(m_inner), 1);
        QVERIFY(unmounts().isEmpty());

        // A change made by any program gives them back, the last first.
        board()->setText(QStringLiteral("elsewhere"));
        // The order matters: m_inner is a file in the folder where m_archive is mounted, so the
        // outer archive can go only after the inner one.
        QCOMPARE(unmounts(), (QList<QVariantList>{{m_inner}, {m_archive}}));
        QVERIFY(clipboard->archiveMountPoints().empty());
        board()->setText(QStringLiteral("again"));
        // The second change finds no references left, so nothing is given back twice.
        QCOMPARE(unmounts().size(), 2);
    }

    void referencesOfTheNextContent()
    {
        // Brings the proxy back to having no mount path for either archive, the state from which
        // mountBoth() starts. Inner first, as in a real unmount.
        serviceUnmounted(m_inner);
        serviceUnmounted(m_archive);
        mountBoth();
        const int unmounted = unmounts().size();

        Clipboard* clipboard = Clipboard::ptr();
        clipboard->setEntries(list({entry(QStringLiteral("d/a.zip/x"))}), Clipboard::ClipboardCut);
        QCOMPARE(mounts()->unrefMountPath(m_archive), 1);
        // The content names a file of the outer archive only, so the test held the last reference
        // on the inner one and its unmount is sent at once.
        QCOMPARE(mounts()->unrefMountPath(m_inner), 0);
        QCOMPARE(unmounts().size(), unmounted + 1);

        // The archive in both contents stays mounted across the change.
        clipboard->setEntries(list({entry(QStringLiteral("d/a.zip/x"))}), Clipboard::ClipboardCopy);
        QCOMPARE(clipboard->archiveMountPoints(), std::set<QString>{m_archive});
        // No further unmount is sent, so the references of the new content are taken before those
        // of the old are given back. In the opposite order the count would touch 0 in between and
        // the archive would be unmounted while still needed.
        QCOMPARE(unmounts().size(), unmounted + 1);

        clipboard->clear();
        // The clipboard held the last reference on the outer archive, so clearing sends the second
        // unmount since the start of this test.
        QCOMPARE(unmounts().size(), unmounted + 2);
        QCOMPARE(unmounts().constLast(), QVariantList{m_archive});
        QVERIFY(Clipboard::clipboardMimeData(board())->formats().isEmpty());
        QVERIFY(clipboard->entries(Clipboard::ClipboardCopy).isEmpty());
    }

    // File names as bytes on the clipboard and in drags, against GLib's URIs.
    void nameBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        // The byte e9 alone is not valid UTF-8, so a conversion that assumes UTF-8 would replace
        // it and name another file.
        QTest::newRow("Latin-1") << QByteArray("caf\xe9");
        QTest::newRow("Latin-1 umlauts and a blank") << QByteArray("\xe4\xf6\xfc \xdf");
        QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9");
        QTest::newRow("blanks") << QByteArray(" two  blanks ");
        QTest::newRow("newline") << QByteArray("line\nbreak");
        // These percent signs belong to the name. They must be written as %25, or reading would
        // turn "%41" into "A".
        QTest::newRow("percent") << QByteArray("100% %41%E4");
        QTest::newRow("leading dash") << QByteArray("-rf");
        QTest::newRow("URL delimiters") << QByteArray("a;b#c?d[e]f&g=h+i,j@k:l'm(n)!o*p$q~r");
        QTest::newRow("controls") << QByteArray("tab\there\x01\x7f");
        // 254 + 1 = 255 bytes, the longest file name Linux allows. As a URL it is longer still,
        // since the last byte takes three characters.
        QTest::newRow("near NAME_MAX") << QByteArray(254, 'n') + "\xe9";
    }

    void nameBytes()
    {
        QFETCH(QByteArray, name);
        const QByteArray folder = QFile::encodeName(path(QStringLiteral("bytes")));
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        // Put together as bytes, so that the expected path does not depend on the string
        // conversion under test.
        const QByteArray bytes = folder + '/' + name;
        const QString file = QFile::decodeName(bytes);
        QVERIFY(makeFile(file));
        // Checks the ground for the rest: the name has to survive the way into a QString and back,
        // or the later comparisons would be about another file.
        QCOMPARE(QFile::encodeName(file), bytes);
        const QByteArray uri = glibUri(bytes);
        QVERIFY(uri.startsWith("file:///"));

        // Ours, written: GLib's bytes.
        Clipboard* clipboard = Clipboard::ptr();
        const Entry entry = VFS::ptr()->entry(file);
        clipboard->setEntries(EntryList(entry), Clipboard::ClipboardCopy);
        const QMimeData* data = Clipboard::clipboardMimeData(board());
        // Compared byte for byte with GLib's URI, so the choice of escaped characters must agree
        // as well, not just the decoded path.
        QCOMPARE(data->data(uriListType), uri + "\r\n");
        QCOMPARE(data->data(gnomeType), "copy\n" + uri);
        std::unique_ptr<QMimeData> drag(clipboard->dragMimeData(EntryList(entry)));
        QCOMPARE(drag->data(uriListType), uri + "\r\n");
        QCOMPARE(glibPath(uri), bytes);

        // Read back by us, and GLib's as another program offers it: the
        // same file.
        const EntryList pasted = clipboard->entries(Clipboard::ClipboardCopy);
        QCOMPARE(pasted.size(), 1);
        QCOMPARE(QFile::encodeName(pasted.constFirst().localPath()), bytes);
        QCOMPARE(pasted.constFirst().type(), int(Entry::FileType));

        // Holds the same URI as before, but as bytes that did not pass through our own writing
        // code, so a mistake shared by writer and reader cannot cancel out.
        auto foreign = std::make_unique<ForeignMimeData>();
        foreign->add(uriListType, uri + "\r\n");
        const EntryList dropped = clipboard->dropEntries(foreign.get());
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(QFile::encodeName(dropped.constFirst().localPath()), bytes);
        QCOMPARE(dropped.constFirst().type(), int(Entry::FileType));
    }

    // How the URLs of a drop name local files.
    void dropForms_data()
    {
        QTest::addColumn<QByteArray>("list");
        // The entry's path, with ROOT for the test's folder; empty for the
        // null entry.
        QTest::addColumn<QString>("expected");
        QTest::newRow("localhost is here") << QByteArray("file://localhost/ROOT/plain/f1")
                                           << "/ROOT/plain/f1";
        QTest::newRow("LOCALHOST too") << QByteArray("file://LOCALHOST/ROOT/plain/f%202")
                                       << "/ROOT/plain/f 2";
        QTest::newRow("escaped blank") << QByteArray("file:///ROOT/plain/f%202")
                                            << "/ROOT/plain/f 2";
        // The host is neither empty nor localhost, so the URL stays the entry's path and must not
        // be taken for the file of the same path here.
        QTest::newRow("another host is no local file")
            << QByteArray("file://elsewhere/ROOT/plain/f1") << "file://elsewhere/ROOT/plain/f1";
        // File names end at a NUL in system calls, so accepting this one would open "f1", a
        // different file from the one named. One null entry is expected in its place.
        QTest::newRow("NUL is no name") << QByteArray("file:///ROOT/plain/f1%00x") << "";
    }

    void dropForms()
    {
        QFETCH(QByteArray, list);
        QFETCH(QString, expected);
        list.replace("/ROOT", QUrl::toPercentEncoding(m_root, "/"));
        expected.replace(QLatin1String("/ROOT"), m_root);
        auto data = std::make_unique<ForeignMimeData>();
        data->add(uriListType, list + "\r\n");
        const EntryList dropped = Clipboard::ptr()->dropEntries(data.get());
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.constFirst().path(), expected);
        // Applies to the rows with a foreign host and with a NUL: neither may offer a local path.
        if (!expected.startsWith(QLatin1Char('/')))
            QVERIFY(dropped.constFirst().localPath().isEmpty());
    }

    void compatibleEntry()
    {
        const Entry file = entry(QStringLiteral("plain/f 2"));
        // A plain local file needs no conversion and comes back as the same entry; a null entry
        // stays null.
        QCOMPARE(Clipboard::compatibleEntry(file), file);
        QVERIFY(Clipboard::compatibleEntry(Entry()).isNull());
    }

    void withoutGui()
    {
        // A separate process is needed because this one already has its QGuiApplication, and with
        // it a clipboard.
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(noGuiArgument)});
        QVERIFY(child.waitForFinished(-1));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
    }

    // Last: the processor stays registered.
    void registeredProcessor()
    {
        // Created on the heap because it stays registered after this function returns; an object
        // on the stack would leave the clipboard with a dangling pointer.
        TestProcessor* processor = new TestProcessor;
        Clipboard* clipboard = Clipboard::ptr();
        // A null pointer must be ignored, so that the calls below do not run into it.
        clipboard->registerProcessor(nullptr);
        clipboard->registerProcessor(processor);

        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("application/x-test"), "7");
        QCOMPARE(clipboard->actualMimeTypes(data.get()),
                 QStringList{QStringLiteral("application/x-test")});
        // The bytes "7" become "test:7", which shows that the URL came from the new processor's
        // readUrls().
        QCOMPARE(clipboard->urlsFor(Clipboard::ClipboardCopy, data.get()),
                 QList<QUrl>{QUrl(QStringLiteral("test:7"))});

        // The built-in ones come first.
        data->setData(uriListType, "file:///a\r\n");
        // Now both processors could answer. The built-in one is asked first and its result stands
        // alone: "test:7" is not added to it.
        QCOMPARE(clipboard->urlsFor(Clipboard::ClipboardCopy, data.get()),
                 QList<QUrl>{QUrl(QStringLiteral("file:///a"))});

        std::unique_ptr<QMimeData> drag(
            clipboard->dragMimeData(EntryList(entry(QStringLiteral("plain/f1")))));
        // Both processors name the URI list, yet it appears once, ahead of the added format. The
        // "1" below is the number of dragged entries.
        QCOMPARE(drag->formats(), (QStringList{uriListType, QStringLiteral("application/x-test")}));
        QCOMPARE(drag->data(QStringLiteral("application/x-test")), QByteArray("1"));
    }
};

// Written out instead of using a QTest macro, because the choice must be made before an
// application object exists: the child run creates a QCoreApplication, the test run a
// QGuiApplication.
int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], noGuiArgument) == 0)
        return runWithoutGui(argc, argv);
    QGuiApplication app(argc, argv);
    // Declared after the application, so it is destroyed before it.
    TestClipboard test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_clipboard.moc"
