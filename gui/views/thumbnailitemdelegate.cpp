/*
 * Measures, fills in and paints items made of a check mark, an icon and a text for an item view.
 * Painting goes from paintItem() through initStyleOption() to the painter, with a spinner in place
 * of the icon while the model reports the item as busy; a timer repaints the busy items until none
 * is left. Measuring takes a shorter way: sizeHint() tries the row sizes lent by the view, then
 * the model's own hint, then the sizes kept by text, and asks the painter only when all of these
 * fail. editorEvent() asks the same painter whether a press hit the selection control.
 */
#include "views/thumbnailitemdelegate.h"

#include "views/itemviewpainter_p.h"
#include "models/model.h"
#include "views/progressiconengine.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPersistentModelIndex>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace Marlin {

namespace {

// Sizes measured before, by text. The texts lie in one block and the slots
// in another: dropping many costs two frees, where a node per text freed
// one by one held the event loop for over 100 ms at a quarter million.
class TextSizes
{
public:
    // Probes slot by slot from the place the hash gives and ends at a free slot; insert() keeps at
    // least half of the table free, so there is one. With 1024 slots a hash of 1030 starts at slot
    // 6. The pointer returned holds only until the next insert() or clear().
    const QSize* find(QStringView text, uint hash) const
    {
        if (m_slots.empty())
            return nullptr;
        for (uint i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (slot.length < 0)
                return nullptr;
            // The characters are read only when hash and length agree already.
            if (slot.hash == hash && slot.length == text.size()
                && std::equal(text.begin(), text.end(), m_chars.data() + slot.offset))
                return &slot.size;
        }
    }

    // A text that find() did not find.
    void insert(QStringView text, uint hash, QSize size)
    {
        // Bounded: names of earlier folders go once many have gathered.
        if (m_count >= maxTexts || m_chars.size() + size_t(text.size()) > maxChars)
            clear();
        // Must come after the clear() above, which leaves no slots at all. With 1024 slots the
        // 513th text doubles the table, since 2 * 513 is more than 1024.
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        uint i = hash & m_mask;
        while (m_slots[i].length >= 0)
            i = (i + 1) & m_mask;
        // The offset is where the text is about to be appended, so the slot is filled before
        // m_chars grows.
        m_slots[i] = {hash, int(m_chars.size()), int(text.size()), size};
        m_chars.insert(m_chars.end(), text.begin(), text.end());
        ++m_count;
    }

    void clear()
    {
        // Swapping with an empty vector gives the memory back, where vector::clear() would keep
        // the capacity. With no slots left, find() returns at once and the next insert() starts
        // the table anew.
        std::vector<Slot>().swap(m_slots);
        std::vector<QChar>().swap(m_chars);
        m_count = 0;
        m_mask = 0;
    }

private:
    static constexpr size_t maxTexts = 262144;
    // Also bounds the offsets: none passes 16777216, so each fits an int.
    static constexpr size_t maxChars = size_t(16) << 20;

    struct Slot
    {
        // Kept whole, so that grow() can place the slot again without reading its text.
        uint hash;
        int offset;
        // -1: free.
        int length;
        QSize size;
    };

    // Doubles the table, starting from 1024, so its size stays a power of two and the mask can
    // replace a modulo. Only the slots move: offsets into m_chars stay good, and as the stored
    // texts all differ, none needs comparing.
    void grow()
    {
        const size_t slots = std::max<size_t>(1024, 2 * m_slots.size());
        std::vector<Slot> old(slots, Slot{0, 0, -1, QSize()});
        old.swap(m_slots);
        m_mask = uint(slots - 1);
        for (const Slot& slot : old) {
            if (slot.length < 0)
                continue;
            uint i = slot.hash & m_mask;
            while (m_slots[i].length >= 0)
                i = (i + 1) & m_mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<QChar> m_chars;
    size_t m_count = 0;
    uint m_mask = 0;
};

} // namespace

class ThumbnailItemDelegatePrivate
{
public:
    bool m_showSelectionControl = false;
    std::unique_ptr<ItemViewPainter> m_painter{new ItemViewPainter};
    QAbstractItemView* m_view = nullptr;
    bool m_selectionControlPressed = false;
    // Held as an int because the view's State type is protected. Valid from a press on the
    // selection control to its release.
    int m_savedViewState = 0; // QAbstractItemView::NoState
    std::unique_ptr<QTimer> m_busyTimer{new QTimer};
    // Mutable because painting, which is const, adds and removes entries. The persistent keys keep
    // an icon with its item when rows are inserted or removed before it.
    mutable QHash<QPersistentModelIndex, QIcon> m_busyIcons;

    // What besides the text decides an item's measured size. Views measure
    // every item at each layout with the same option, so sizes are kept by
    // text for the inputs they were measured with.
    struct SizeInputs
    {
        QFont font;
        QSize decorationSize;
        QSize wrapBounds;
        int decorationPosition = 0;
        int decorationAlignment = 0;
        int displayAlignment = 0;
        int features = 0;
        int elideMode = 0;
        int state = 0;
        int direction = 0;
        const QWidget* widget = nullptr;
        const QStyle* style = nullptr;

        // Each field has to be compared: with one left out, sizes measured under other conditions
        // would be returned. The font is reached only when all the rest agree.
        bool operator==(const SizeInputs& o) const
        {
            return decorationSize == o.decorationSize && wrapBounds == o.wrapBounds
                && decorationPosition == o.decorationPosition
                && decorationAlignment == o.decorationAlignment
                && displayAlignment == o.displayAlignment && features == o.features
                && elideMode == o.elideMode && state == o.state && direction == o.direction
                && widget == o.widget && style == o.style && font == o.font;
        }
    };
    mutable SizeInputs m_sizeInputs;
    mutable TextSizes m_sizes;
    int m_sizeSettingsGeneration = 0;
    // Not owned. While null, sizeHint() works without row sizes.
    QVector<QSize>* m_rowSizes = nullptr;

    // All kept sizes belong to one set of inputs, so the text alone can be the key. One
    // difference, such as another icon size, drops them all before the lookup. Items with equal
    // text share a size, so whatever else the painter reads from the index must not affect the
    // size.
    QSize measure(QStyle* style, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        SizeInputs inputs;
        inputs.font = option.font;
        inputs.decorationSize = option.decorationSize;
        // The item's rectangle bounds only wrapped text.
        if (option.features & QStyleOptionViewItem::WrapText)
            inputs.wrapBounds = option.rect.size();
        inputs.decorationPosition = option.decorationPosition;
        inputs.decorationAlignment = int(option.decorationAlignment);
        inputs.displayAlignment = int(option.displayAlignment);
        inputs.features = int(option.features);
        inputs.elideMode = option.textElideMode;
        inputs.state = int(option.state);
        inputs.direction = option.direction;
        inputs.widget = option.widget;
        inputs.style = style;
        if (!(inputs == m_sizeInputs)) {
            m_sizes.clear();
            m_sizeInputs = inputs;
        }
        const uint hash = qHash(QStringView(option.text));
        if (const QSize* kept = m_sizes.find(option.text, hash))
            return *kept;
        const QSize size = m_painter->sizeHint(style, option, index, option.widget);
        m_sizes.insert(option.text, hash, size);
        return size;
    }

    // The state is protected in the view; the delegate takes part in its
    // event handling, so it reaches it through a derived accessor.
    struct ViewAccess : QAbstractItemView
    {
        // Named through the derived class, the protected member is accessible, yet the pointer has
        // the type of a QAbstractItemView member and so works on a view that is no ViewAccess. No
        // ViewAccess is ever created.
        static int stateOf(QAbstractItemView* v) { return (v->*(&ViewAccess::state))(); }
        static void setStateOf(QAbstractItemView* v, int s) { (v->*(&ViewAccess::setState))(State(s)); }
        static constexpr int noState = NoState;
        static constexpr int editingState = EditingState;
    };

    void tick()
    {
        // Items removed while busy are never painted again: drop them, or
        // the timer would run for ever.
        for (auto it = m_busyIcons.begin(); it != m_busyIcons.end();) {
            if (!it.key().isValid()) {
                it = m_busyIcons.erase(it);
            } else {
                // This only schedules a repaint, so the map does not change under the loop.
                // paintItem() later takes the item out if it is no longer busy.
                m_view->update(it.key());
                ++it;
            }
        }
        if (m_busyIcons.isEmpty())
            m_busyTimer->stop();
    }

    // The standard step without the decoration, so no icon is loaded to
    // measure an item.
    static void baseStep(QStyleOptionViewItem* option, const QModelIndex& index)
    {
        const QVariant font = index.data(Qt::FontRole);
        if (font.isValid() && !font.isNull()) {
            // resolve() fills in from the view's font whatever the item's font leaves unset. The
            // metrics do not follow a change of font and have to be rebuilt.
            option->font = qvariant_cast<QFont>(font).resolve(option->font);
            option->fontMetrics = QFontMetrics(option->font);
        }
        const QVariant alignment = index.data(Qt::TextAlignmentRole);
        if (alignment.isValid() && !alignment.isNull())
            option->displayAlignment = Qt::Alignment(alignment.toInt());
        const QVariant foreground = index.data(Qt::ForegroundRole);
        if (foreground.canConvert<QBrush>())
            option->palette.setBrush(QPalette::Text, qvariant_cast<QBrush>(foreground));
        option->index = index;
        const QVariant check = index.data(Qt::CheckStateRole);
        if (check.isValid() && !check.isNull()) {
            option->features |= QStyleOptionViewItem::HasCheckIndicator;
            option->checkState = static_cast<Qt::CheckState>(check.toInt());
        }
        // Set even for an item without a decoration, and likewise in measureStep(), so that
        // measuring and painting see the same features.
        option->features |= QStyleOptionViewItem::HasDecoration;
        const QVariant display = index.data(Qt::DisplayRole);
        if (display.isValid() && !display.isNull()) {
            option->features |= QStyleOptionViewItem::HasDisplay;
            option->text = displayText(display, option->locale);
        }
        option->backgroundBrush = qvariant_cast<QBrush>(index.data(Qt::BackgroundRole));
    }

    // What of the standard step decides the size: colours and alignment
    // do not, and views measure every item at each layout.
    static void measureStep(QStyleOptionViewItem* option, const QModelIndex& index)
    {
        // Font, check indicator, decoration flag and text must be set as in baseStep(), or an item
        // is painted in a size worked out for something else. The resulting font is one of the
        // SizeInputs, so neighbouring items with different fonts make measure() drop its sizes at
        // each change.
        const QVariant font = index.data(Qt::FontRole);
        if (font.isValid() && !font.isNull()) {
            option->font = qvariant_cast<QFont>(font).resolve(option->font);
            option->fontMetrics = QFontMetrics(option->font);
        }
        option->index = index;
        const QVariant check = index.data(Qt::CheckStateRole);
        if (check.isValid() && !check.isNull())
            option->features |= QStyleOptionViewItem::HasCheckIndicator;
        option->features |= QStyleOptionViewItem::HasDecoration;
        const QVariant display = index.data(Qt::DisplayRole);
        if (display.isValid() && !display.isNull()) {
            option->features |= QStyleOptionViewItem::HasDisplay;
            option->text = displayText(display, option->locale);
        }
    }

    static QString displayText(const QVariant& value, const QLocale& locale)
    {
        // One plain delegate, made on first use, lends its standard formatting, as the static
        // steps have no delegate of their own to ask. A displayText() overridden in a subclass is
        // therefore not consulted.
        static QStyledItemDelegate plain;
        return plain.displayText(value, locale);
    }
};

ThumbnailItemDelegate::ThumbnailItemDelegate(QAbstractItemView* view)
    : HoverItemDelegate(view), d(new ThumbnailItemDelegatePrivate)
{
    d->m_view = view;
    // With the view as context, the connection ends when the view does. The timer belongs to d, so
    // it cannot fire after the delegate is gone.
    QObject::connect(d->m_busyTimer.get(), &QTimer::timeout, view, [this] { d->tick(); });
}

// Defaulted here, where the private class is complete, as unique_ptr needs it to be for deletion.
ThumbnailItemDelegate::~ThumbnailItemDelegate() = default;

void ThumbnailItemDelegate::setShowSelectionControl(bool show)
{
    d->m_showSelectionControl = show;
    d->m_painter->setShowSelectionControl(show);
    // The painter's settings are not among the SizeInputs, so measure() could not notice this
    // change. The sizes are dropped by hand, and the new generation lets a keeper of row sizes see
    // that those are out of date. setLeftMargin() follows the same rule.
    d->m_sizes.clear();
    ++d->m_sizeSettingsGeneration;
}

bool ThumbnailItemDelegate::showSelectionControl() const { return d->m_showSelectionControl; }

void ThumbnailItemDelegate::setLeftMargin(int margin)
{
    d->m_painter->setLeftMargin(margin);
    d->m_sizes.clear();
    ++d->m_sizeSettingsGeneration;
}

int ThumbnailItemDelegate::sizeSettingsGeneration() const
{
    return d->m_sizeSettingsGeneration;
}

int ThumbnailItemDelegate::busyItemCount() const { return d->m_busyIcons.size(); }

bool ThumbnailItemDelegate::isBusyTimerActive() const { return d->m_busyTimer->isActive(); }

void ThumbnailItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    ThumbnailItemDelegatePrivate::baseStep(option, index);
    const QVariant value = index.data(Qt::DecorationRole);
    if (!value.isValid() || value.isNull())
        return;
    option->features |= QStyleOptionViewItem::HasDecoration;
    switch (value.userType()) {
    case QMetaType::QPixmap: {
        const QPixmap pixmap = qvariant_cast<QPixmap>(value);
        option->icon = QIcon(pixmap);
        // A pixmap brings its own size in place of the view's, in logical pixels: 64 by 64 at a
        // ratio of 2 takes up 32 by 32.
        option->decorationSize = pixmap.size() / pixmap.devicePixelRatio();
        break;
    }
    case QMetaType::QColor: {
        QPixmap pixmap(option->decorationSize);
        pixmap.fill(qvariant_cast<QColor>(value));
        option->icon = QIcon(pixmap);
        break;
    }
    case QMetaType::QIcon:
        option->icon = qvariant_cast<QIcon>(value);
        break;
    case QMetaType::QImage: {
        const QImage image = qvariant_cast<QImage>(value);
        option->icon = QIcon(QPixmap::fromImage(image));
        option->decorationSize = image.size() / image.devicePixelRatio();
        break;
    }
    default:
        break;
    }
}

// The vector stays the caller's and must live until another one or null is set.
void ThumbnailItemDelegate::setRowSizes(QVector<QSize>* sizes)
{
    d->m_rowSizes = sizes;
}

QSize ThumbnailItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QVector<QSize>* rowSizes = d->m_rowSizes;
    // A row past the end of the vector is measured below and not stored.
    if (rowSizes && index.row() < rowSizes->size()) {
        QSize& kept = (*rowSizes)[index.row()];
        if (!kept.isValid()) {
            // Taken away for the inner call, which would otherwise meet the same invalid entry and
            // call itself without end. The vector must not be resized meanwhile, because kept
            // refers into it.
            d->m_rowSizes = nullptr;
            kept = sizeHint(option, index);
            d->m_rowSizes = rowSizes;
        }
        return kept;
    }
    // A size given by the model wins and is returned as it is, unmeasured.
    const QVariant hint = index.data(Qt::SizeHintRole);
    if (hint.isValid())
        return hint.toSize();
    QStyleOptionViewItem opt(option);
    ThumbnailItemDelegatePrivate::measureStep(&opt, index);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    return d->measure(style, opt, index);
}

bool ThumbnailItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option, const QModelIndex& index)
{
    using Access = ThumbnailItemDelegatePrivate::ViewAccess;
    const auto type = event->type();
    if (index.isValid()
        && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
            || type == QEvent::MouseMove)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
            // The hit test needs the option as painting fills it, or the control would be looked
            // for in another place than where it is drawn.
            QStyleOptionViewItem opt(option);
            initStyleOption(&opt, index);
            opt.rect = d->m_view->visualRect(index);
            QStyle* style = option.widget ? option.widget->style() : QApplication::style();
            const bool hit = d->m_showSelectionControl
                && d->m_painter->hitSelectionControl(style, opt, index, mouse->pos(), option.widget);
            if (hit) {
                QItemSelectionModel* selection = d->m_view->selectionModel();
                QItemSelectionModel::SelectionFlags flags;
                if (d->m_view->selectionMode() == QAbstractItemView::SingleSelection) {
                    // Replaces the selection, so in this mode a click on the control of a selected
                    // item leaves it selected.
                    flags = QItemSelectionModel::ClearAndSelect;
                } else {
                    // Toggling leaves the other items' selection alone. The flags added below
                    // widen it to the whole row or column where the view selects by those.
                    flags = QItemSelectionModel::Toggle;
                    if (d->m_view->selectionBehavior() == QAbstractItemView::SelectRows)
                        flags |= QItemSelectionModel::Rows;
                    else if (d->m_view->selectionBehavior() == QAbstractItemView::SelectColumns)
                        flags |= QItemSelectionModel::Columns;
                }
                selection->select(index, flags);
                // The Current flag alone neither selects nor deselects, so the selection just made
                // stays as it is.
                selection->setCurrentIndex(index, QItemSelectionModel::Current);
                // The earlier state is read before it is overwritten; the release puts it back.
                d->m_savedViewState = Access::stateOf(d->m_view);
                Access::setStateOf(d->m_view, Access::editingState);
            }
            // Stored for a miss as well, so that a release which never arrived here cannot make a
            // later one count as the control's.
            d->m_selectionControlPressed = hit;
            if (hit)
                return true;
        } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
            // Only a press on a control changed the view's state.
            const bool pressed = d->m_selectionControlPressed;
            d->m_selectionControlPressed = false;
            if (pressed) {
                Access::setStateOf(d->m_view, d->m_savedViewState);
                d->m_savedViewState = Access::noState;
                return true;
            }
        } else if (type == QEvent::MouseMove && mouse->buttons() == Qt::LeftButton
                   && d->m_selectionControlPressed) {
            // Until the release, moves with just the left button held belong to the control and go
            // no further.
            return true;
        }
    }
    // Everything not meant for the control ends here, including clicks on a check mark, which the
    // standard delegate handles.
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void ThumbnailItemDelegate::paintItem(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index, bool selected) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const bool busy = index.data(Model::ChildrenListingRole).toBool();
    const QPersistentModelIndex key(index);
    if (busy) {
        auto it = d->m_busyIcons.constFind(key);
        if (it != d->m_busyIcons.constEnd()) {
            // The same icon serves each repaint of the item for as long as it stays busy, in place
            // of the one initStyleOption() set.
            opt.icon = it.value();
        } else {
            opt.icon = createProgressIcon(QColor(Qt::black));
            d->m_busyIcons.insert(key, opt.icon);
            // Starting a running timer would begin its 100 ms again, so frequent paints could keep
            // putting the tick off.
            if (!d->m_busyTimer->isActive())
                d->m_busyTimer->start(100);
        }
    } else {
        // An item that stops being busy out of sight stays in the map until it is painted again or
        // removed from the model.
        d->m_busyIcons.remove(key);
        if (d->m_busyIcons.isEmpty())
            d->m_busyTimer->stop();
    }
    d->m_painter->paint(style, opt, index, selected, painter, option.widget);
}

} // namespace Marlin
