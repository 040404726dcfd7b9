// The MIME-type tree over the machine's MIME database: its shape checked
// against the database itself under several filters, selection and double
// clicks by mouse; offscreen.

#include "mimestreewidget.h"

#include <QAbstractItemModel>
#include <QMap>
#include <QMimeDatabase>
#include <QSignalSpy>
#include <QTest>

using namespace Marlin;

namespace {

// Role under which a child row carries its full name, such as "text/plain"; its display text is
// only "plain". It must stay equal to the role the widget stores the name in, or childRow() finds
// nothing.
const int fullNameRole = Qt::UserRole + 1;

// Media type to full names, as the database lists them, in code-unit order.
QMap<QString, QStringList> databaseTypes()
{
    QMap<QString, QStringList> types;
    // The list comes back by value and lives for the whole loop, although the temporary
    // QMimeDatabase is gone before the first pass.
    for (const QMimeType& type : QMimeDatabase().allMimeTypes()) {
        const QString name = type.name();
        const int slash = name.indexOf(QLatin1Char('/'));
        if (slash >= 0)
            types[name.left(slash)] << name;
    }
    // QString's operator< compares code units, which is also how QMap orders its keys, so names
    // and media types come out in the same kind of order.
    for (QStringList& names : types)
        std::sort(names.begin(), names.end());
    return types;
}

QModelIndex topRow(const QAbstractItemModel* model, const QString& text)
{
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex index = model->index(i, 0);
        if (index.data().toString() == text)
            return index;
    }
    return QModelIndex();
}

// "text/plain" is looked up under the top row "text". If that row is missing, the invalid parent
// makes the loop run over the top rows instead; they carry no full name, so the result is still
// invalid.
QModelIndex childRow(const QAbstractItemModel* model, const QString& fullName)
{
    const QModelIndex top = topRow(model, fullName.section(QLatin1Char('/'), 0, 0));
    for (int i = 0; i < model->rowCount(top); ++i) {
        const QModelIndex index = model->index(i, 0, top);
        if (index.data(fullNameRole).toString() == fullName)
            return index;
    }
    return QModelIndex();
}

// A user's double click: the press and release of the first click before
// the double-click event, as a view expects.
void doubleClickRow(QAbstractItemView* view, const QModelIndex& index)
{
    // The row must already be scrolled into view with its parent expanded, otherwise there is no
    // point inside the viewport to click on.
    const QPoint point = view->visualRect(index).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, point);
}

} // namespace

// tree() only reads the model and needs no window. The two mouse tests show the widget first,
// since their clicks go to positions in the viewport. Each test builds its own widget, so no
// filter or selection carries over.
class TestMimesTreeWidget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tree_data();
    void tree();
    void selection();
    void doubleClick();
};

void TestMimesTreeWidget::tree_data()
{
    // This filter is set first and then replaced by "filter"; the tree must depend on the last one
    // alone.
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("filter");

    QTest::newRow("no filter") << QString() << QString();
    QTest::newRow("pdf") << QString() << QStringLiteral("pdf");
    QTest::newRow("PDF, case-sensitive") << QString() << QStringLiteral("PDF");
    // Found in "text/plain" only when the full name is searched: neither "text" nor "plain" holds
    // "t/pl".
    QTest::newRow("across the slash") << QString() << QStringLiteral("t/pl");
    QTest::newRow("emptied again") << QStringLiteral("pdf") << QString();
}

// Every media type once, in code-unit order, none holding "/"; under each
// exactly the database's types whose full name holds the filter, in order.
void TestMimesTreeWidget::tree()
{
    QFETCH(QString, before);
    QFETCH(QString, filter);

    MimesTreeWidget tree;
    tree.setFilterString(before);
    tree.setFilterString(filter);
    const QAbstractItemModel* model = tree.model();
    const QMap<QString, QStringList> types = databaseTypes();
    // An empty or tiny database would let the comparisons below pass without checking anything.
    QVERIFY(types.size() > 5);

    QStringList tops;
    for (int i = 0; i < model->rowCount(); ++i)
        tops << model->index(i, 0).data().toString();
    // Compared with all media types, not just the matching ones: a filter leaves a type without
    // children in place, so "PDF" still shows every top row.
    QCOMPARE(tops, types.keys());
    for (const QString& top : qAsConst(tops))
        QVERIFY2(!top.contains(QLatin1Char('/')), qPrintable(top));
    // Code units, not a locale's order: upper case before lower case.
    QStringList sorted = tops;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(tops, sorted);

    int shown = 0;
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex top = model->index(i, 0);
        // Enabled but not selectable, which is why a click on a media type in selection() leaves
        // the selection empty.
        QCOMPARE(model->flags(top), Qt::ItemIsEnabled);
        QVERIFY(!top.data(fullNameRole).isValid());
        QStringList expected;
        for (const QString& name : types.value(top.data().toString())) {
            // QString::contains() is case-sensitive by default, so "PDF" does not match
            // "application/pdf".
            if (name.contains(filter))
                expected << name;
        }
        QStringList children;
        for (int j = 0; j < model->rowCount(top); ++j) {
            const QModelIndex child = model->index(j, 0, top);
            const QString name = child.data(fullNameRole).toString();
            children << name;
            QCOMPARE(top.data().toString() + QLatin1Char('/') + child.data().toString(), name);
            QCOMPARE(model->flags(child), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            QCOMPARE(model->rowCount(child), 0);
        }
        QCOMPARE(children, expected);
        shown += children.size();
    }

    if (filter.isEmpty()) {
        QVERIFY(childRow(model, QStringLiteral("text/plain")).isValid());
        QCOMPARE(childRow(model, QStringLiteral("text/plain")).data().toString(), QStringLiteral("plain"));
    } else if (filter == QLatin1String("pdf")) {
        QVERIFY(childRow(model, QStringLiteral("application/pdf")).isValid());
        QVERIFY(!childRow(model, QStringLiteral("text/plain")).isValid());
    } else if (filter == QLatin1String("PDF")) {
        // Without this count the row would also pass if the database itself held a name with "PDF"
        // in it.
        QCOMPARE(shown, 0);
    } else {
        QVERIFY(childRow(model, QStringLiteral("text/plain")).isValid());
    }
}

void TestMimesTreeWidget::selection()
{
    MimesTreeWidget tree;
    tree.resize(400, 600);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QSignalSpy changes(&tree, &MimesTreeWidget::itemSelectionChanged);
    QCOMPARE(tree.selectedMimeType(), QString());

    // A click on a media type selects nothing.
    const QModelIndex text = topRow(tree.model(), QStringLiteral("text"));
    QVERIFY(text.isValid());
    // Without scrolling, the row could lie below the visible 600 pixels and the click would miss
    // it.
    tree.scrollTo(text, QAbstractItemView::PositionAtTop);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(text).center());
    QCOMPARE(tree.selectedMimeType(), QString());
    QVERIFY(tree.selectionModel()->selectedIndexes().isEmpty());

    // A child has no rectangle in the view until its parent is expanded, so this precedes
    // scrolling to it and clicking it.
    tree.expand(text);
    const QModelIndex plain = childRow(tree.model(), QStringLiteral("text/plain"));
    tree.scrollTo(plain);
    // The counts are taken relative to this point, so only the click (+1) and the clearing (+2)
    // are measured.
    const int before = changes.count();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(plain).center());
    QCOMPARE(changes.count(), before + 1);
    QCOMPARE(tree.selectedMimeType(), QStringLiteral("text/plain"));

    tree.clearSelection();
    QCOMPARE(changes.count(), before + 2);
    QCOMPARE(tree.selectedMimeType(), QString());
}

void TestMimesTreeWidget::doubleClick()
{
    MimesTreeWidget tree;
    tree.resize(400, 600);
    tree.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tree));
    QSignalSpy clicks(&tree, &MimesTreeWidget::itemDoubleClicked);
    tree.setFilterString(QStringLiteral("pdf"));

    // Fetched after the filter is set, because a plain QModelIndex is not kept valid when the
    // model changes.
    const QModelIndex application = topRow(tree.model(), QStringLiteral("application"));
    // Needed to reach the PDF row, and it also sets up the last check: the double click on this
    // row must fold what was expanded here.
    tree.expand(application);
    const QModelIndex pdf = childRow(tree.model(), QStringLiteral("application/pdf"));
    QVERIFY(pdf.isValid());
    tree.scrollTo(pdf);
    doubleClickRow(&tree, pdf);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(clicks.at(0).at(0).toString(), QStringLiteral("application/pdf"));

    // A media type gives no name and folds as usual.
    tree.scrollTo(application);
    doubleClickRow(&tree, application);
    // The signal comes for a media type as well; a receiver tells it from a real choice by the
    // empty name.
    QCOMPARE(clicks.count(), 2);
    QCOMPARE(clicks.at(1).at(0).toString(), QString());
    QVERIFY(!tree.isExpanded(application));
}

QTEST_MAIN(TestMimesTreeWidget)
#include "tst_mimestreewidget.moc"
