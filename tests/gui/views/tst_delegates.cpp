// Item delegates: selection-control geometry and clicks, the busy spinner
// and text eliding, in list views on the offscreen platform.

#include "views/hoveritemdelegate.h"
#include "runtime/iconsize.h"
#include "views/itemviewpainter_p.h"
#include "models/model.h"
#include "views/progressiconengine.h"
#include "testicontheme.h"
#include "views/thumbnailitemdelegate.h"

#include <QApplication>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTextLayout>
#include <QtTest>

using namespace Marlin;

namespace {

// Exposes the view's protected state for the control press cycle.
class StateListView : public QListView
{
public:
    using QListView::setState;
    using QListView::state;
    using QListView::viewOptions;
    // NoState and its siblings are protected enumerators, so test code outside the class can't
    // name them. These constants give them public names, while the using-declarations above do the
    // same for the functions.
    static constexpr State noState = NoState;
    static constexpr State editingState = EditingState;
    static constexpr State dragSelectingState = DragSelectingState;
};

// Paints the icon once on a transparent square. The QIcon copy shares its engine with the caller's
// icon, so a paint here also moves on the state of the engine the caller holds; spinnerEngine
// counts on that.
QImage spinnerImage(QIcon icon, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Clearing it first means that alpha found later comes from
    // the icon alone.
    image.fill(Qt::transparent);
    QPainter p(&image);
    icon.paint(&p, QRect(0, 0, size, size));
    return image;
}

} // namespace

// The slots share nothing but the application style and icon theme set in initTestCase; each
// builds its own view, painter or engine, so they can run singly or in another order.
class TestDelegates : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Pixel positions below are fixed numbers, such as the decoration 3 px and the control 8
        // px from the left edge of a row. They hold for one style's margins, so the style must not
        // follow the desktop.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        MarlinTest::useTestIconTheme();
    }

    // Side, gap and the rest go by icon height in steps: 16 and 22 share one set, 32 and 47 the
    // next, 48 and 64 the last, with 47 and 48 pinning the upper boundary. Within a row, growth is
    // one and a half sides (22 gives 33), gap is a quarter side rounded down (22 gives 5), and
    // extra is two gaps.
    void controlGeometry_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("growth");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("extra");
        QTest::newRow("16") << 16 << 24 << 16 << 4 << 8;
        QTest::newRow("22") << 22 << 24 << 16 << 4 << 8;
        QTest::newRow("32") << 32 << 33 << 22 << 5 << 10;
        QTest::newRow("47") << 47 << 33 << 22 << 5 << 10;
        QTest::newRow("48") << 48 << 48 << 32 << 8 << 16;
        QTest::newRow("64") << 64 << 48 << 32 << 8 << 16;
    }
    // Compares the delegate's size hint with the painter's static geometry functions, so that the
    // room reserved in a row and the place where the control is drawn and hit stay in agreement.
    void controlGeometry()
    {
        QFETCH(int, height);
        QFETCH(int, growth);
        QFETCH(int, side);
        QFETCH(int, gap);
        QFETCH(int, extra);
        QListView view;
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("name")));
        view.setModel(&model);
        ThumbnailItemDelegate delegate(&view);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.decorationSize = QSize(height, height);
        option.decorationPosition = QStyleOptionViewItem::Left;
        const QModelIndex index = model.index(0, 0);
        // Both hints use the same option, index and delegate, with just the control switched on in
        // between, so the difference in width is the room for the control.
        const QSize plain = delegate.sizeHint(option, index);
        delegate.setShowSelectionControl(true);
        const QSize withControl = delegate.sizeHint(option, index);
        QCOMPARE(withControl.width() - plain.width(), growth);

        // The reference is the icon's rectangle. Placing it at 100, 10 rather than at the origin
        // shows up offsets that would be lost at zero.
        const QRect reference(100, 10, height, height);
        const QRect control = ItemViewPainter::controlRect(reference);
        QCOMPARE(control.width(), side);
        QCOMPARE(control.height(), side);
        // QRect::right() is left plus width minus one, hence the extra 1. For height 16 the
        // control covers x 80 to 95, and 100 - 95 - 1 gives the gap of 4.
        QCOMPARE(reference.left() - control.right() - 1, gap);
        // Centred on the icon with integer division: height 47 and side 22 put the control 12 px
        // below the icon's top, at y 22.
        QCOMPARE(control.top(), reference.top() + (height - side) / 2);
        const QRect hit = ItemViewPainter::controlHitRect(reference);
        // The hit area adds one gap on either side of the control. For height 32 the control
        // covers x 73 to 94 and the hit area 68 to 99.
        QCOMPARE(hit.width() - side, extra);
        // The hit area ends on the pixel just before the icon, so the two don't overlap and a
        // click on the icon is not taken for one on the control.
        QCOMPARE(hit.right(), reference.left() - 1);
        QCOMPARE(hit.height(), qMax(height, side));

        // Icons above their text move by half the control space.
        QCOMPARE(ItemViewPainter::moveForControl(reference, option).left(), reference.left() + growth);
        option.decorationPosition = QStyleOptionViewItem::Top;
        // Integer division matters for the middle sizes: a growth of 33 moves the icon by 16.
        QCOMPARE(ItemViewPainter::moveForControl(reference, option).left(), reference.left() + growth / 2);
    }

    // A left margin widens the size hint by its full value, but not when the option carries
    // State_Small. The same index and option serve all three hints, so nothing else can change the
    // width.
    void dragImageHasNoMargin()
    {
        QListView view;
        QStandardItemModel model;
        model.appendRow(new QStandardItem(QStringLiteral("name")));
        view.setModel(&model);
        ThumbnailItemDelegate delegate(&view);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.widget = &view;
        option.decorationSize = QSize(16, 16);
        const QSize plain = delegate.sizeHint(option, model.index(0, 0));
        delegate.setLeftMargin(9);
        QCOMPARE(delegate.sizeHint(option, model.index(0, 0)).width(), plain.width() + 9);
        // The flag is added to the state from initFrom, so the other flags stay the same as in the
        // two hints before.
        option.state |= QStyle::State_Small;
        QCOMPARE(delegate.sizeHint(option, model.index(0, 0)).width(), plain.width());
    }

    // The mode travels as int and is cast back in controlClicks, which spares registering the enum
    // as a metatype for the data table.
    void controlClicks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("extended") << int(QAbstractItemView::ExtendedSelection);
        QTest::newRow("single") << int(QAbstractItemView::SingleSelection);
    }
    // Works in two stages: real clicks through the viewport check the resulting selection, then
    // events handed straight to editorEvent check what the delegate consumes and which state it
    // leaves the view in.
    void controlClicks()
    {
        QFETCH(int, mode);
        QStandardItemModel model;
        for (const char* name : {"one", "two", "three"})
            model.appendRow(new QStandardItem(QIcon::fromTheme(QStringLiteral("folder")),
                                              QString::fromLatin1(name)));
        StateListView view;
        view.setSelectionMode(QAbstractItemView::SelectionMode(mode));
        view.setModel(&model);
        auto* delegate = new ThumbnailItemDelegate(&view);
        delegate->setShowSelectionControl(true);
        view.setItemDelegate(delegate);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Row 0 is selected beforehand so that the click on row 1 shows whether it adds to the
        // selection or replaces it.
        view.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select);

        const QRect second = view.visualRect(model.index(1, 0));
        // The point must fall inside the control of row 1, not on its icon or text; a change of
        // margins or control size may require another offset.
        const QPoint control(second.left() + 8, second.center().y());
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, control);
        QCOMPARE(view.currentIndex(), model.index(1, 0));
        QVERIFY(view.selectionModel()->isSelected(model.index(1, 0)));
        // In extended mode the control toggles its own row and row 0 stays selected, where a plain
        // click on the row would have cleared it. Single selection can hold one row, so row 0 must
        // give way.
        QCOMPARE(view.selectionModel()->isSelected(model.index(0, 0)),
                 mode == QAbstractItemView::ExtendedSelection);
        // Press puts the view in the editing state and release must undo it. Left behind, it would
        // affect how the view treats later mouse input.
        QCOMPARE(view.state(), StateListView::noState);
        if (mode == QAbstractItemView::ExtendedSelection) {
            // The second click on the same control takes row 1 out again and leaves row 0 alone.
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, control);
            QVERIFY(!view.selectionModel()->isSelected(model.index(1, 0)));
            QVERIFY(view.selectionModel()->isSelected(model.index(0, 0)));
        }

        // Press, moves and release on a control are consumed by the delegate.
        QStyleOptionViewItem option = view.viewOptions();
        // viewOptions() describes the view, not a row. The delegate needs the row's rectangle to
        // tell whether the event position is on the control.
        option.rect = second;
        QMouseEvent press(QEvent::MouseButtonPress, control, Qt::LeftButton, Qt::LeftButton, {});
        // A true return marks the event as handled by the delegate. The editing state it sets
        // keeps the view from starting a drag or a rubber band from this press.
        QVERIFY(delegate->editorEvent(&press, &model, option, model.index(1, 0)));
        QCOMPARE(view.state(), StateListView::editingState);
        // Qt reports moves with no button of their own, just the set of buttons held; on release
        // the set no longer holds the left button.
        QMouseEvent move(QEvent::MouseMove, control + QPoint(2, 0), Qt::NoButton, Qt::LeftButton, {});
        QVERIFY(delegate->editorEvent(&move, &model, option, model.index(1, 0)));
        QMouseEvent release(QEvent::MouseButtonRelease, control, Qt::LeftButton, Qt::NoButton, {});
        QVERIFY(delegate->editorEvent(&release, &model, option, model.index(1, 0)));
        QCOMPARE(view.state(), StateListView::noState);

        // A release after a press elsewhere leaves the view's state alone.
        const QPoint text(second.right() - 5, second.center().y());
        QMouseEvent pressText(QEvent::MouseButtonPress, text, Qt::LeftButton, Qt::LeftButton, {});
        // False hands the press back to the view, as this point near the right edge of the row
        // lies outside the control.
        QVERIFY(!delegate->editorEvent(&pressText, &model, option, model.index(1, 0)));
        // Events sent directly to the delegate don't pass through the view, so the state of a
        // running rubber band is set by hand. The release below must not reset it to idle, which
        // would cut the selection short.
        view.setState(StateListView::dragSelectingState);
        QMouseEvent releaseText(QEvent::MouseButtonRelease, text, Qt::LeftButton, Qt::NoButton, {});
        QVERIFY(!delegate->editorEvent(&releaseText, &model, option, model.index(1, 0)));
        QCOMPARE(view.state(), StateListView::dragSelectingState);
        view.setState(StateListView::noState);
    }

    // Follows one item from idle to busy and back, then a busy item that is removed. Painting is
    // what makes the delegate notice a busy item, so a grab must come before each check that the
    // timer has started.
    void busySpinner()
    {
        QStandardItemModel model;
        const QIcon folder = QIcon::fromTheme(QStringLiteral("folder"));
        QVERIFY(!folder.isNull());
        for (const char* name : {"one", "two"})
            model.appendRow(new QStandardItem(folder, QString::fromLatin1(name)));
        QListView view;
        view.setModel(&model);
        auto* delegate = new ThumbnailItemDelegate(&view);
        view.setItemDelegate(delegate);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        const QRect rect = view.visualRect(model.index(0, 0));
        // The 16 px icon is centred vertically in its row: a row 20 px high puts it 2 px down.
        const QRect decoration(rect.left() + 3, rect.top() + (rect.height() - 16) / 2, 16, 16);
        auto iconPixels = [&] {
            // grab() renders the area at once, without waiting for the event loop. Each call
            // therefore runs the delegate's paint again, which turns a visible spinner one step
            // further.
            return view.viewport()->grab(decoration).toImage();
        };
        const QRgb folderColour = MarlinTest::iconColour(QStringLiteral("folder"));
        auto countOf = [](const QImage& image, QRgb colour) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
            return n;
        };
        // The decoration has 256 pixels. Asking for more than 100 leaves room for the shape and
        // its soft edges, yet proves that the folder is drawn.
        QVERIFY(countOf(iconPixels(), folderColour) > 100);
        QVERIFY(!delegate->isBusyTimerActive());

        model.item(0)->setData(true, Model::ChildrenListingRole);
        const QImage first = iconPixels();
        // Not one folder pixel may remain: the spinner replaces the icon and is not laid over it.
        QCOMPARE(countOf(first, folderColour), 0);
        QCOMPARE(delegate->busyItemCount(), 1);
        QVERIFY(delegate->isBusyTimerActive());
        // Each paint turns the spinner on.
        QVERIFY(iconPixels() != first);

        // The timer repaints the busy item, and only it.
        QVector<QRect> painted;
        // A local class can't reach the function's variables, so it gets a pointer to the list. It
        // merely overrides a virtual function and has no signals or slots, so it needs no
        // Q_OBJECT.
        struct Recorder : QObject
        {
            QVector<QRect>* rects;
            bool eventFilter(QObject*, QEvent* e) override
            {
                // The type check makes the cast to QPaintEvent valid. Returning false lets the
                // viewport paint as usual.
                if (e->type() == QEvent::Paint)
                    *rects += static_cast<QPaintEvent*>(e)->region().boundingRect();
                return false;
            }
        } recorder;
        recorder.rects = &painted;
        view.viewport()->installEventFilter(&recorder);
        // The first paint seen may still come from an update queued by the changes above. It is
        // dropped, and the second wait collects paints that can be put down to the timer.
        QTRY_VERIFY(!painted.isEmpty());
        painted.clear();
        QTRY_VERIFY(!painted.isEmpty());
        for (const QRect& r : painted)
            QVERIFY(!r.intersects(view.visualRect(model.index(1, 0))));

        model.item(0)->setData(false, Model::ChildrenListingRole);
        // Clearing the role does not have to stop the timer at once, so the event loop gets time
        // to run before the icon and the count are checked.
        QTRY_VERIFY(!delegate->isBusyTimerActive());
        QVERIFY(countOf(iconPixels(), folderColour) > 100);
        QCOMPARE(delegate->busyItemCount(), 0);

        // A busy item removed from the model does not keep the timer going.
        model.item(1)->setData(true, Model::ChildrenListingRole);
        // Row 1 has to be painted while busy, or the delegate would not know of it and its removal
        // would prove nothing.
        view.viewport()->grab();
        QVERIFY(delegate->isBusyTimerActive());
        model.removeRow(1);
        QTRY_VERIFY(!delegate->isBusyTimerActive());
        QCOMPARE(delegate->busyItemCount(), 0);
        view.viewport()->removeEventFilter(&recorder);
    }

    // The two sizes lie on either side of 32, where the ratio of spoke width to spoke length
    // changes.
    void spinnerEngine_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("16") << 16;
        QTest::newRow("64") << 64;
    }
    // Derives the expected spoke from the size and measures it in the painted pixels. Size 16
    // gives outer radius 7, inner 2, spoke length 5, width 1 and centre 7; size 64 gives 31, 11,
    // 20, 4 and 31. Each product is cut to int, so the order of the steps matters.
    void spinnerEngine()
    {
        QFETCH(int, size);
        const int d = size - 1;
        const int outer = int(d * 0.5);
        const int inner = int(d * 0.5 * 0.38);
        const int spoke = outer - inner;
        const int width = size <= 32 ? int(spoke * 0.35) : int(spoke * 0.23);
        const int cx = d / 2;
        const int cy = d / 2;

        // The icon takes ownership of the engine. The raw pointer stays good as long as the icon
        // lives and shows the angle the paints have reached.
        auto* engine = new ProgressIconEngine(QColor(Qt::black), 0);
        QIcon icon(engine);
        const QImage image = spinnerImage(icon, size);
        // One paint adds 30 to the starting angle of 0.
        QCOMPARE(engine->angle(), 30);
        // Spoke 0 points up, opaque, from the outer radius inwards.
        int length = 0;
        for (int y = cy - outer; y <= cy; ++y)
            length += qAlpha(image.pixel(cx, y)) > 127;
        QVERIFY2(qAbs(length - spoke) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(length).arg(spoke)));
        // The centre lies within the inner radius, where no spoke reaches.
        QCOMPARE(qAlpha(image.pixel(cx, cy)), 0);
        int across = 0;
        // Halfway along the upper spoke: row 2 at size 16, row 10 at size 64. Counting stays
        // within width + 1 of the centre column, x 26 to 36 at size 64, to leave out the
        // neighbouring spokes. One pixel of tolerance allows for antialiasing.
        const int middle = cy - outer + spoke / 2;
        for (int x = 0; x < size; ++x)
            across += qAlpha(image.pixel(x, middle)) > 100 && qAbs(x - cx) <= width + 1;
        QVERIFY2(qAbs(across - qMax(width, 1)) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(across).arg(width)));
        // The spoke pointing down is the faint one behind.
        QVERIFY(qAlpha(image.pixel(cx, cy + outer - 1)) < qAlpha(image.pixel(cx, cy - outer + 1)));

        // clone() hands over a new engine that the caller must delete. It is taken before the
        // second paint, while the angle is still 30, and must carry both angle and colour.
        std::unique_ptr<QIconEngine> copy(engine->clone());
        auto* twin = static_cast<ProgressIconEngine*>(copy.get());
        QCOMPARE(twin->angle(), 30);
        QCOMPARE(twin->color(), QColor(Qt::black));
        QImage turned = spinnerImage(icon, size);
        QCOMPARE(engine->angle(), 60);
        QVERIFY(turned != image);
    }

    // One unbroken run of 200 characters is wrapped at a width of ten, far more than three lines,
    // and elided to a height for three. The elided string is then laid out afresh to prove that it
    // fits.
    void elideWrapping()
    {
        QListView view;
        ItemViewPainter painter;
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.features |= QStyleOptionViewItem::WrapText;
        option.textElideMode = Qt::ElideRight;
        const QString text(200, QLatin1Char('x'));
        const QFontMetrics metrics(option.font);
        const int width = metrics.horizontalAdvance(QStringLiteral("xxxxxxxxxx"));
        // lineSpacing() already includes the leading; the added leading gives a little slack
        // without room for a fourth line.
        const int height = metrics.lineSpacing() * 3 + metrics.leading() * 3;
        QTextLayout layout(text, option.font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(textOption);
        // elideText works from the lines in the layout, so they must be made first.
        ItemViewPainter::layoutTextLines(layout, width);
        QVERIFY(layout.lineCount() > 3);
        const QString elided = painter.elideText(layout, option, QSize(width, height));
        // Lines that fit stay as they are; the last one that fits carries
        // the elided rest, so laid out again the text takes three lines.
        QVERIFY(elided.endsWith(QChar(0x2026)));
        // Takes off the final ellipsis and any others, then checks that what is left is the start
        // of the text, with nothing added or altered.
        QVERIFY(text.startsWith(elided.left(elided.size() - 1).remove(QChar(0x2026))));
        QTextLayout again(elided, option.font);
        again.setTextOption(textOption);
        ItemViewPainter::layoutTextLines(again, width);
        QCOMPARE(again.lineCount(), 3);
        for (int i = 0; i < again.lineCount(); ++i)
            QVERIFY(again.lineAt(i).naturalTextWidth() <= width);
    }

    // Without wrapping, the line separator is the sole break. Both halves are 60 characters at a
    // width of ten, so each must be elided by itself; the height of five lines leaves the width as
    // the limit.
    void elideLineByLine()
    {
        QListView view;
        ItemViewPainter painter;
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.textElideMode = Qt::ElideRight;
        const QString first(60, QLatin1Char('a'));
        const QString second(60, QLatin1Char('b'));
        const QString text = first + QChar(QChar::LineSeparator) + second;
        const QFontMetrics metrics(option.font);
        const int width = metrics.horizontalAdvance(QStringLiteral("aaaaaaaaaa"));
        QTextLayout layout(text, option.font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(textOption);
        ItemViewPainter::layoutTextLines(layout, width);
        const QString elided = painter.elideText(layout, option, QSize(width, metrics.lineSpacing() * 5));
        // Empty parts are skipped so that a separator at the end would not count as a third line.
        const QStringList lines = elided.split(QChar(QChar::LineSeparator), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(QLatin1Char('a')) && lines.at(0).endsWith(QChar(0x2026)));
        QVERIFY(lines.at(1).startsWith(QLatin1Char('b')) && lines.at(1).endsWith(QChar(0x2026)));
    }

    // Checks that both control icons hold an image of their own for each entry of IconSize::sizes,
    // and don't depend on QIcon scaling one from another size.
    void controlIconsForEverySize()
    {
        ItemViewPainter painter;
        for (int i = 0; i < IconSize::nSizes; ++i) {
            const QSize size(IconSize::sizes[i], IconSize::sizes[i]);
            QVERIFY(painter.unselectedControlIcon().availableSizes().contains(size));
            QVERIFY(painter.selectedControlIcon().availableSizes().contains(size));
            // The selected image adds the check mark to the frame.
            QVERIFY(painter.selectedControlIcon().pixmap(size).toImage()
                    != painter.unselectedControlIcon().pixmap(size).toImage());
        }
    }
};

QTEST_MAIN(TestDelegates)
#include "tst_delegates.moc"
