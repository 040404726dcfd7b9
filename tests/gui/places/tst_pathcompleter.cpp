// Completion of typed paths over the folder model and real folders, with the
// fake VFS service.

#include "fakevfsservice.h"
#include "models/model.h"
#include "places/pathcompleter.h"
#include "models/props.h"
#include "models/treemodel.h"
#include "vfs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Marlin;
using MarlinTest::FakeVfsService;

class TestPathCompleter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void settings();
    void splitPath_data();
    void splitPath();
    void trailingSlashListsFolder();
    void typedNamesMakeNoItems();
    void completesAgainWhenListed_data();
    void completesAgainWhenListed();
    void pathFromIndex();
    void chosenKeptWhenRefined();
    void pathBelowRoot_data();
    void pathBelowRoot();

private:
    QString path(const QString& name) const { return m_root + QLatin1Char('/') + name; }
    // The levels of m_root as a file-system path splits them: the two
    // places above it ("Computer", "File System") have no file name and no
    // item in a folder model, then one level per folder.
    QStringList rootLevels() const
    {
        return QStringList{QString(), QString()} + m_root.mid(1).split(QLatin1Char('/'));
    }
    std::unique_ptr<Model> listed(const Entry& root);

    std::unique_ptr<FakeVfsService> m_service;
    QTemporaryDir m_dir;
    QString m_root;
};

void TestPathCompleter::initTestCase()
{
    m_service = std::make_unique<FakeVfsService>();
    QVERIFY(m_service->start());
    QVERIFY(VFS::ptr());
    QVERIFY(m_dir.isValid());
    m_root = QDir(m_dir.path()).canonicalPath();
    for (const char* folder : {"a/b/c", "a/b/d", "a/e"})
        QVERIFY(QDir(m_root).mkpath(QLatin1String(folder)));
    QVERIFY(QDir().mkpath(QFile::decodeName(QFile::encodeName(path("bytes")) + "/caf\xe9 \xff-%41")));
}

void TestPathCompleter::cleanupTestCase()
{
    m_service.reset();
}

std::unique_ptr<Model> TestPathCompleter::listed(const Entry& root)
{
    auto model = std::make_unique<Model>(Model::TreeViewMode, ModelFilter::AllEntries);
    QSignalSpy spy(model.get(), &Model::dirListed);
    model->rebuild(root);
    if (!spy.wait(20000))
        return nullptr;
    return model;
}

void TestPathCompleter::settings()
{
    Model model(Model::TreeViewMode, ModelFilter::AllEntries);
    PathCompleter completer(&model, nullptr);
    QCOMPARE(completer.model(), &model);
    QCOMPARE(completer.completionRole(), int(Qt::DisplayRole));
    QCOMPARE(completer.completionMode(), QCompleter::PopupCompletion);
    QCOMPARE(completer.caseSensitivity(), Qt::CaseSensitive);
}

void TestPathCompleter::splitPath_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("levels");

    // Levels shown in the model (the root's children a/b and a/e) take the
    // model's text; the others their file names.
    QTest::newRow("folder") << path("a/b") << (rootLevels() + QStringList{"a", "b"});
    QTest::newRow("partial name") << path("a/b/zz") << (rootLevels() + QStringList{"a", "b", "zz"});
    QTest::newRow("trailing slash: all children")
        << path("a/b/") << (rootLevels() + QStringList{"a", "b", ""});
    // A place path: the displayed names of its places, then the rest as
    // typed.
    QTest::newRow("place path") << "File System/x y/-z"
                                << QStringList{"Computer", "File System", "x y", "-z"};
    QTest::newRow("place") << "Computer" << QStringList{"Computer"};
    QTest::newRow("empty: the completion prefix") << "" << QStringList{"prefix"};
}

void TestPathCompleter::splitPath()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, levels);
    auto model = listed(VFS::ptr()->entry(path("a")));
    QVERIFY(model);
    PathCompleter completer(model.get(), nullptr);
    completer.setCompletionPrefix("prefix");
    QCOMPARE(completer.splitPath(typed), levels);
}

void TestPathCompleter::trailingSlashListsFolder()
{
    // a/b is an item of the model that has not been listed yet: only a
    // split that ends with "/" asks the model to list it.
    auto model = listed(VFS::ptr()->entry(path("a")));
    QVERIFY(model);
    PathCompleter completer(model.get(), nullptr);
    const QModelIndex b = model->indexOfEntry(VFS::ptr()->entry(path("a/b")));
    QVERIFY(model->canFetchMore(b));
    QSignalSpy listing(model.get(), &Model::dataChanged);
    auto listingStarts = [&] {
        int count = 0;
        for (const QList<QVariant>& change : qAsConst(listing)) {
            if (change.at(0).toModelIndex() == b
                && change.at(2).value<QVector<int>>().contains(Model::ChildrenListingRole))
                ++count;
        }
        return count;
    };
    completer.splitPath(path("a/b"));
    completer.splitPath(path("a/bx/"));
    QCOMPARE(listingStarts(), 0);
    completer.splitPath(path("a/b/"));
    QCOMPARE(listingStarts(), 1);
}

void TestPathCompleter::typedNamesMakeNoItems()
{
    // A tree makes the items along a path ahead of the listing of their
    // folders: the names typed on the way to "a/e" are no such path.
    TreeModel model(ModelFilter::AllEntries);
    QSignalSpy spy(&model, &Model::dirListed);
    model.rebuild(VFS::ptr()->entry(m_root));
    QVERIFY(spy.wait(20000));
    PathCompleter completer(&model, nullptr);
    for (const char* typed : {"a/", "a/e", "a/zz", "a/z z/", "a/e/x"})
        completer.splitPath(path(QString::fromLatin1(typed)));
    const QModelIndex a = model.pathIndexList(VFS::ptr()->entry(path("a"))).value(1);
    QVERIFY(a.isValid());
    QStringList rows;
    for (int row = 0; row < model.rowCount(a); ++row)
        rows << model.index(row, 0, a).data().toString();
    rows.sort();
    // a/b only once a is listed; a/e made ahead, as asked.
    QVERIFY2(rows == QStringList{"e"} || rows == (QStringList{"b", "e"}), qPrintable(rows.join('|')));
    const QModelIndex e = model.index(rows.indexOf(QStringLiteral("e")), 0, a);
    for (int row = 0; row < model.rowCount(e); ++row)
        QVERIFY(model.index(row, 0, e).data().toString() != QLatin1String("x"));
}

void TestPathCompleter::completesAgainWhenListed_data()
{
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("listedPath");
    QTest::addColumn<bool>("completed");
    QTest::newRow("focused, the folder waited for") << true << "a/b/" << "a/b" << true;
    QTest::newRow("focused, another folder") << true << "a/b/" << "a" << false;
    QTest::newRow("focus elsewhere") << false << "a/b/" << "a/b" << false;
    // A name being typed waits for the folder it is in.
    QTest::newRow("focused, a name in the folder") << true << "a/b/zz" << "a/b" << true;
    QTest::newRow("focused, a name, the folder below") << true << "a/b/c" << "a/b/c" << false;
}

void TestPathCompleter::completesAgainWhenListed()
{
    QFETCH(bool, focused);
    QFETCH(QString, typed);
    QFETCH(QString, listedPath);
    QFETCH(bool, completed);

    // A model of the top places, where the place "Computer" completes.
    auto model = listed(VFS::ptr()->rootEntry());
    QVERIFY(model);
    QWidget window;
    auto* line = new QLineEdit(&window);
    auto* other = new QLineEdit(&window);
    PathCompleter completer(model.get(), nullptr);
    completer.setWidget(line);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    (focused ? line : other)->setFocus();
    QTRY_VERIFY((focused ? line : other)->hasFocus());
    completer.setCompletionPrefix("Computer");
    QVERIFY(!completer.popup()->isVisible());

    // A split waits for the folder whose children complete it; its listing
    // (reported by the model) opens the completion again.
    completer.splitPath(path(typed));
    const Entry listedFolder = VFS::ptr()->entry(path(listedPath));
    Q_EMIT model->dirListed(listedFolder);
    QCOMPARE(completer.popup()->isVisible(), completed);
    if (completed) {
        QCOMPARE(completer.popup()->model()->index(0, 0).data().toString(),
                 QStringLiteral("Computer"));
        // Once only.
        completer.popup()->hide();
        Q_EMIT model->dirListed(listedFolder);
        QVERIFY(!completer.popup()->isVisible());
    }
}

void TestPathCompleter::pathFromIndex()
{
    // Below a folder root: the rest of the path.
    auto model = listed(VFS::ptr()->entry(path("a")));
    QVERIFY(model);
    PathCompleter completer(model.get(), nullptr);
    const QModelIndex b = model->indexOfEntry(VFS::ptr()->entry(path("a/b")));
    QVERIFY(b.isValid());
    QCOMPARE(completer.pathFromIndex(b), QStringLiteral("b"));

    // The file system's top folder is the place "File System": its items'
    // paths do not start with it and come whole.
    auto top = listed(VFS::ptr()->entry("/"));
    QVERIFY(top);
    QCOMPARE(top->actualRootEntry().path(), QStringLiteral("File System"));
    PathCompleter topCompleter(top.get(), nullptr);
    const QModelIndex tmp = top->indexOfEntry(VFS::ptr()->entry("/tmp"));
    QVERIFY(tmp.isValid());
    QCOMPARE(topCompleter.pathFromIndex(tmp), QStringLiteral("/tmp"));

    // A name that is not UTF-8 comes back as its bytes.
    auto bytes = listed(VFS::ptr()->entry(path("bytes")));
    QVERIFY(bytes);
    PathCompleter bytesCompleter(bytes.get(), nullptr);
    const QString namedPath = QFile::decodeName(QFile::encodeName(path("bytes")) + "/caf\xe9 \xff-%41");
    const QModelIndex named = bytes->indexOfEntry(VFS::ptr()->entry(namedPath));
    QVERIFY(named.isValid());
    QCOMPARE(QFile::encodeName(bytesCompleter.pathFromIndex(named)), QByteArray("caf\xe9 \xff-%41"));

    // Without a root: the whole path.
    Model empty(Model::TreeViewMode, ModelFilter::AllEntries);
    PathCompleter emptyCompleter(&empty, nullptr);
    QCOMPARE(emptyCompleter.pathFromIndex(QModelIndex()), QString());
}

// The model refines its rows after a listing; a completion chosen in the
// popup meanwhile stays chosen, so that Return takes it.
void TestPathCompleter::chosenKeptWhenRefined()
{
    // The top places: every one completes an empty prefix.
    auto model = listed(VFS::ptr()->rootEntry());
    QVERIFY(model);
    QVERIFY(model->rowCount() >= 2);
    QWidget window;
    auto* line = new QLineEdit(&window);
    PathCompleter completer(model.get(), nullptr);
    completer.setWidget(line);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    completer.setCompletionPrefix(QString());
    completer.complete();
    QTRY_VERIFY(completer.popup()->isVisible());
    QTest::keyClick(completer.popup(), Qt::Key_Down);
    QTest::keyClick(completer.popup(), Qt::Key_Down);
    const QModelIndex current = completer.popup()->currentIndex();
    QCOMPARE(current.row(), 1);
    const QString chosen = current.data().toString();

    QSignalSpy activated(&completer, QOverload<const QString&>::of(&QCompleter::activated));
    const QModelIndex first = model->index(0, 0);
    Q_EMIT model->dataChanged(first, first);
    QVERIFY(completer.popup()->isVisible());
    QCOMPARE(completer.popup()->currentIndex().data().toString(), chosen);
    QTest::keyClick(completer.popup(), Qt::Key_Return);
    QCOMPARE(activated.size(), 1);
    QCOMPARE(activated.at(0).at(0).toString(), completer.pathFromIndex(model->index(1, 0)));
}

void TestPathCompleter::pathBelowRoot_data()
{
    // Paths as bytes.
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("below the root") << QByteArray("/home/user") << QByteArray("/home/user/docs")
                                    << QByteArray("docs");
    QTest::newRow("deeper") << QByteArray("/home/user") << QByteArray("/home/user/a/b") << QByteArray("a/b");
    QTest::newRow("root /") << QByteArray("/") << QByteArray("/etc") << QByteArray("etc");
    QTest::newRow("root / itself") << QByteArray("/") << QByteArray("/") << QByteArray();
    QTest::newRow("root with a trailing slash") << QByteArray("/home/user/") << QByteArray("/home/user/docs")
                                                << QByteArray("docs");
    QTest::newRow("the root itself") << QByteArray("/home/user") << QByteArray("/home/user") << QByteArray();
    QTest::newRow("the root itself, root with a trailing slash")
        << QByteArray("/home/user/") << QByteArray("/home/user") << QByteArray();
    QTest::newRow("sibling with the same prefix") << QByteArray("/home/user") << QByteArray("/home/user2/x")
                                                  << QByteArray("/home/user2/x");
    QTest::newRow("sibling, root with a trailing slash")
        << QByteArray("/home/user/") << QByteArray("/home/user2/x") << QByteArray("/home/user2/x");
    QTest::newRow("outside the root") << QByteArray("/home/user") << QByteArray("/etc") << QByteArray("/etc");
    QTest::newRow("no root") << QByteArray() << QByteArray("/etc") << QByteArray("/etc");
    QTest::newRow("a place as root") << QByteArray("File System") << QByteArray("/tmp") << QByteArray("/tmp");
    QTest::newRow("names as bytes") << QByteArray("/m/caf\xe9") << QByteArray("/m/caf\xe9/\xff\xfe x")
                                    << QByteArray("\xff\xfe x");
    QTest::newRow("sibling as bytes") << QByteArray("/m/caf\xe9") << QByteArray("/m/caf\xe9\xff/x")
                                      << QByteArray("/m/caf\xe9\xff/x");
    QTest::newRow("blanks, newline, percent, dash") << QByteArray("/m/a b") << QByteArray("/m/a b/-x %41\ny")
                                                    << QByteArray("-x %41\ny");
    const QByteArray longName(255, 'n');
    QTest::newRow("near NAME_MAX") << "/m/" + longName << "/m/" + longName + "/" + longName << longName;
    QTest::newRow("sibling near NAME_MAX") << "/m/" + longName.left(254) << "/m/" + longName + "/x"
                                           << "/m/" + longName + "/x";
}

// Only the root itself or the root and its "/" are taken off.
void TestPathCompleter::pathBelowRoot()
{
    QFETCH(QByteArray, root);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, shown);
    QCOMPARE(QFile::encodeName(PathCompleter::pathBelowRoot(QFile::decodeName(root), QFile::decodeName(path))),
             shown);
}

QTEST_MAIN(TestPathCompleter)
#include "tst_pathcompleter.moc"
