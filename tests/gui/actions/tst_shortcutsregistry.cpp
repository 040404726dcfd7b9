// The process's registry of rebindable keys on the file manager's settings
// (group "Shortcuts"): stored keys, defaults, edits through the model and
// actions that come and go; the keys pressed on a window, offscreen.

#include "runtime/global.h"
#include "actions/shortcutshandler.h"
#include "shortcutsmodel.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace Marlin;

namespace {

using Keys = QList<QKeySequence>;

// Order matters: the tests compare whole lists, so Backspace has to come first wherever these
// defaults are expected.
const Keys backDefaults = {QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::ALT + Qt::Key_Left)};

// What another process reads from the settings file.
QVariant storedValue(const QString& id)
{
    // sync() writes out changes still held in memory before the file is opened by its name.
    Global::ptr()->settings()->sync();
    QSettings file(Global::ptr()->settings()->fileName(), QSettings::IniFormat);
    return file.value(QStringLiteral("Shortcuts/") + id);
}

} // namespace

// The data rows share one model and one window, so each takes a new id and takes its action off
// the window at the end.
class TestShortcutsRegistry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void oneModel();
    void registry_data();
    void registry();

private:
    // Whether pressing key on the window triggers action.
    bool triggers(QAction* action, const QKeySequence& key);

    // Parent of the actions and target of the key presses. QTEST_MAIN creates the application
    // before the test object, so the window is destroyed first.
    std::unique_ptr<QWidget> m_window;
};

void TestShortcutsRegistry::initTestCase()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(100, 100);
    m_window->show();
    // Shortcuts with the default window context fire only in the active window, so exposure alone
    // would not do.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void TestShortcutsRegistry::oneModel()
{
    ShortcutsModel* model = ShortcutsHandler::get();
    QVERIFY(model);
    QCOMPARE(ShortcutsHandler::get(), model);
    QVERIFY(!model->parent());
    QCOMPARE(model->columnCount(), int(ShortcutsModel::ColumnCount));
}

// Splits the first chord into key and modifiers: Ctrl+B becomes Key_B with ControlModifier.
// Further chords are ignored, and key must not be empty. An ambiguous shortcut emits no triggered
// signal, so it counts as not triggering.
bool TestShortcutsRegistry::triggers(QAction* action, const QKeySequence& key)
{
    QSignalSpy spy(action, &QAction::triggered);
    const int combined = key[0];
    QTest::keyClick(m_window.get(), Qt::Key(combined & ~Qt::KeyboardModifierMask),
                    Qt::KeyboardModifiers(combined & Qt::KeyboardModifierMask));
    return spy.count() == 1;
}

void TestShortcutsRegistry::registry_data()
{
    QTest::addColumn<QVariant>("stored");
    // A null string means no edit; an empty one that is not null is an edit to no key.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("replaceAction");
    QTest::addColumn<Keys>("keys");

    // An invalid variant stores nothing, so the defaults apply. The "empty value" row's
    // QVariant(QString()) is valid: it is stored and means no keys at all.
    const QVariant none;
    QTest::newRow("nothing stored") << none << QString() << false << backDefaults;
    QTest::newRow("Ctrl+B stored") << QVariant(QStringLiteral("Ctrl+B")) << QString() << false
                                   << Keys {QKeySequence(Qt::CTRL + Qt::Key_B)};
    QTest::newRow("two stored") << QVariant(QStringLiteral("Ctrl+B; F3")) << QString() << false
                                << Keys {QKeySequence(Qt::CTRL + Qt::Key_B), QKeySequence(Qt::Key_F3)};
    QTest::newRow("empty value") << QVariant(QString()) << QString() << false << Keys();
    QTest::newRow("setData on a live action") << none << QStringLiteral("Ctrl+J") << false
                                              << Keys {QKeySequence(Qt::CTRL + Qt::Key_J)};
    QTest::newRow("setData to no key") << none << QStringLiteral("") << false << Keys();
    QTest::newRow("first action gone, registered again")
        << none << QString() << true << backDefaults;
    QTest::newRow("first action gone, stored, then edited")
        << QVariant(QStringLiteral("Ctrl+B")) << QStringLiteral("Alt+Home") << true
        << Keys {QKeySequence(Qt::ALT + Qt::Key_Home)};
}

void TestShortcutsRegistry::registry()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, edit);
    QFETCH(bool, replaceAction);
    QFETCH(Keys, keys);

    ShortcutsModel* model = ShortcutsHandler::get();
    // Each data row adds one model row, so the count gives an unused id: with 3 rows it is test.3,
    // next time test.4.
    const QString id = QStringLiteral("test.") + QString::number(model->rowCount());
    QSettings* settings = Global::ptr()->settings();
    if (stored.isValid())
        settings->setValue(QStringLiteral("Shortcuts/") + id, stored);

    const int rows = model->rowCount();
    // The unique_ptr deletes the action before its parent can; a deleted child leaves its parent's
    // list, so it is not deleted twice.
    auto action = std::make_unique<QAction>(QStringLiteral("Go &back"), m_window.get());
    action->setShortcuts(backDefaults);
    model->registerAction(id, action.get(), QStringLiteral("General"));
    QCOMPARE(model->rowCount(), rows + 1);
    const int row = model->row(id);
    QCOMPARE(row, rows);
    QCOMPARE(model->id(row), id);
    QCOMPARE(model->data(model->index(row, ShortcutsModel::GroupColumn)).toString(),
             QStringLiteral("General"));
    QCOMPARE(model->data(model->index(row, ShortcutsModel::TextColumn)).toString(),
             QStringLiteral("Go back"));
    // The defaults are the keys the action brought, also when a stored value overrides them.
    QCOMPARE(model->defaultShortcuts(id), backDefaults);
    QVERIFY(model->flags(model->index(row, ShortcutsModel::KeysColumn)) & Qt::ItemIsEditable);
    QVERIFY(!(model->flags(model->index(row, ShortcutsModel::TextColumn)) & Qt::ItemIsEditable));

    if (replaceAction) {
        // The view menus register their short-lived actions again and again.
        action.reset();
        // The row outlives its action and keeps its keys. Ctrl+B is fixed here because it is the
        // only value stored by rows that replace the action; another value would need this
        // changed.
        QCOMPARE(model->data(model->index(row, ShortcutsModel::KeysColumn), Qt::EditRole).toString(),
                 QKeySequence::listToString(stored.isValid() ? Keys {QKeySequence(Qt::CTRL + Qt::Key_B)}
                                                             : backDefaults,
                                            QKeySequence::PortableText));
        action = std::make_unique<QAction>(QStringLiteral("Go back"), m_window.get());
        // F12 is in no expected list, so the checks below fail if the second action's own keys
        // replace the defaults or the current keys.
        action->setShortcuts({QKeySequence(Qt::Key_F12)});
        model->registerAction(id, action.get(), QStringLiteral("General"));
        QCOMPARE(model->rowCount(), rows + 1);
        QCOMPARE(model->defaultShortcuts(id), backDefaults);
    }
    // Having the window as parent is not enough: a shortcut works only once the action is added to
    // a widget.
    m_window->addAction(action.get());

    if (!edit.isNull()) {
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QVERIFY(model->setData(model->index(row, ShortcutsModel::KeysColumn), edit));
        QCOMPARE(changed.count(), 1);
        // At once, and written.
        QCOMPARE(storedValue(id).toString(), edit);
    }
    QCOMPARE(action->shortcuts(), keys);
    QCOMPARE(model->shortcuts(id), keys);
    QCOMPARE(model->data(model->index(row, ShortcutsModel::KeysColumn), Qt::EditRole).toString(),
             QKeySequence::listToString(keys, QKeySequence::PortableText));

    for (const QKeySequence& key : keys)
        QVERIFY2(triggers(action.get(), key), qPrintable(key.toString()));
    // Keys no longer assigned must be dead: after the edit to Ctrl+J, Backspace, Alt+Left and
    // Ctrl+B are all tried.
    for (const QKeySequence& key : backDefaults + Keys {QKeySequence(Qt::CTRL + Qt::Key_B)}) {
        if (!keys.contains(key))
            QVERIFY2(!triggers(action.get(), key), qPrintable(key.toString()));
    }
    m_window->removeAction(action.get());
}

QTEST_MAIN(TestShortcutsRegistry)
#include "tst_shortcutsregistry.moc"
