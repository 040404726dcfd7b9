/*
 * Computes the geometry of one item and draws it through the style, adding a selection control and
 * a left margin that the style knows nothing of. The style's rectangles are taken for the plain
 * option and then shifted, while sizeHint asks for the extra width. Painting and hit testing share
 * moveForControl and one metrics table, so a change there affects both. Text is laid out first,
 * shortened only when it does not fit, and then laid out again.
 */
#include "views/itemviewpainter_p.h"

#include "runtime/iconsize.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextLayout>

namespace Marlin {

namespace {

// elideText looks for this character, not for '\n', to recognise a text of several lines.
const QChar lineSeparator(QChar::LineSeparator);

struct ControlMetrics
{
    int side;
    int gap;
    int extra;
};

// side is the control's edge, gap its distance from the decoration and extra what the hit area
// adds to the side. The height picks the step: 47 still gives the 22 pixel control, 48 the 32
// pixel one.
ControlMetrics controlMetrics(int height)
{
    if (height >= 48)
        return {32, 8, 16};
    if (height >= 32)
        return {22, 5, 10};
    return {16, 4, 8};
}

} // namespace

ItemViewPainter::ItemViewPainter()
{
    createControlIcons();
}

// Must not fall below side + extra of controlMetrics for the same height, or the hit area of a
// fully shifted decoration would begin left of the decoration's old place: 48 for 32 + 16, 33 for
// 22 + 10, 24 for 16 + 8.
int ItemViewPainter::controlSpace(int h)
{
    return h >= 48 ? 48 : h >= 32 ? 33 : 24;
}

// A decoration on top moves by half the space only, 24 instead of 48 for one 48 high, which leaves
// a centred icon and its control roughly centred together.
QRect ItemViewPainter::moveForControl(const QRect& rect, const QStyleOptionViewItem& option)
{
    const int l = controlSpace(option.decorationSize.height());
    return rect.translated(option.decorationPosition == QStyleOptionViewItem::Top ? l / 2 : l, 0);
}

// Centres the control vertically just left of r: for r at (60, 10) sized 48 x 48 it is 32 x 32 at
// (20, 18).
QRect ItemViewPainter::controlRect(const QRect& r)
{
    const ControlMetrics m = controlMetrics(r.height());
    return QRect(r.left() - m.side - m.gap, r.top() + (r.height() - m.side) / 2, m.side, m.side);
}

// Reaches from r's left edge past the control, so the gap counts as a hit too: for r at (60, 10)
// sized 48 x 48 it covers x from 12 to 59. Beside a decoration lower than the control it is still
// as high as the control.
QRect ItemViewPainter::controlHitRect(const QRect& r)
{
    const ControlMetrics m = controlMetrics(r.height());
    return QRect(r.left() - m.side - m.extra, r.top(), m.side + m.extra, qMax(r.height(), m.side));
}

void ItemViewPainter::createControlIcons()
{
    for (int i = 0; i < IconSize::nSizes; ++i) {
        const int s = IconSize::sizes[i];
        QPixmap pixmap(s, s);
        pixmap.fill(QColor(255, 255, 255, 0));
        QPainter p(&pixmap);
        p.setBrush(Qt::white);
        // d scales the check mark, drawn from its right tip over the bottom to the left tip. A
        // size of 16 gives d = 3 and the points (11, 5.5), (6, 10.5), (4, 8.5).
        const int d = (s - 6) / 3;
        if (s <= 22) {
            p.setPen(QPen(Qt::darkGray, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            p.drawRect(0, 0, s - 3, s - 3);
            // Has to come before the check mark is drawn: the same pixmap goes on to become the
            // selected icon.
            m_unselectedControlIcon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(Qt::darkGray, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF points[] = {{s - 5.0, 5.5}, {s - 4.0 - 2 * d, 2 * d + 4.5},
                                      {s - 3.0 - 3 * d, d + 5.5}};
            p.drawPolyline(points, 3);
        } else {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(Qt::darkGray, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawRoundedRect(QRectF(1.5, 1.5, s - 2, s - 2), 20, 20, Qt::RelativeSize);
            m_unselectedControlIcon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
            p.setPen(QPen(Qt::darkGray, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF points[] = {{s - 5.0, 8.5}, {s - 4.0 - 2 * d, 2 * d + 7.5},
                                      {s - 3.0 - 3 * d, d + 8.5}};
            p.drawPolyline(points, 3);
        }
        p.end();
        m_selectedControlIcon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
    }
}

QSize ItemViewPainter::sizeHint(QStyle* style, const QStyleOptionViewItem& option,
                                const QModelIndex&, const QWidget* widget) const
{
    // The control's space is added to a copy as decoration width, so the style includes it in its
    // own layout: a 48 x 48 decoration counts as 96 wide.
    QStyleOptionViewItem opt(option);
    if (m_showSelectionControl)
        opt.decorationSize.rwidth() += controlSpace(opt.decorationSize.height());
    QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    if (!(opt.state & QStyle::State_Small))
        size.rwidth() += m_leftMargin;
    return size;
}

bool ItemViewPainter::hitSelectionControl(QStyle* style, const QStyleOptionViewItem& option,
                                          const QModelIndex&, const QPoint& pos,
                                          const QWidget* widget) const
{
    if (!m_showSelectionControl)
        return false;
    // The style answers for an item without a control, so its rectangle is moved as in paint
    // before the hit area is derived from it.
    QRect r = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, widget);
    r = moveForControl(r, option);
    if (r.isEmpty())
        r = option.rect;
    return controlHitRect(r).translated(m_leftMargin, 0).contains(pos);
}

void ItemViewPainter::paint(QStyle* style, const QStyleOptionViewItem& option,
                            const QModelIndex&, bool selected, QPainter* painter,
                            const QWidget* widget) const
{
    painter->save();
    // Keeps the shifted parts from spilling over into neighbouring items.
    painter->setClipRect(option.rect);

    const int m = (option.state & QStyle::State_Small) ? 0 : m_leftMargin;
    QRect checkRect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, widget);
    QRect decorationRect = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, widget);
    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    checkRect.translate(m, 0);
    decorationRect.translate(m, 0);
    textRect.translate(m, 0);
    QRect control;
    const int l = controlSpace(option.decorationSize.height());
    const bool top = option.decorationPosition == QStyleOptionViewItem::Top;
    if (m_showSelectionControl) {
        decorationRect = moveForControl(decorationRect, option);
        // Beside the text, the control pushes the check mark and the text along by its whole
        // space; with the decoration on top both stay where the style put them.
        if (!top) {
            if (checkRect.isValid())
                checkRect.translate(l, 0);
            textRect.translate(l, 0);
        }
        control = controlRect(decorationRect.isEmpty() ? option.rect : decorationRect);
    }

    // The background goes first, since everything after it is drawn on top.
    QStyleOptionViewItem panel(option);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

    if (m_showSelectionControl) {
        // The selected argument picks only this icon; the icon mode and the colours follow the
        // state in the option, so the two can differ.
        const QIcon& icon = selected ? m_selectedControlIcon : m_unselectedControlIcon;
        icon.paint(painter, control, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    }

    if (checkRect.isValid()) {
        QStyleOptionViewItem check(option);
        check.rect = checkRect;
        check.state &= ~QStyle::State_HasFocus;
        switch (option.checkState) {
        case Qt::Unchecked: check.state |= QStyle::State_Off; break;
        case Qt::PartiallyChecked: check.state |= QStyle::State_NoChange; break;
        case Qt::Checked: check.state |= QStyle::State_On; break;
        }
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
    }

    // Disabled wins over selected, here as in the colour group for the text.
    const QIcon::Mode mode = !(option.state & QStyle::State_Enabled) ? QIcon::Disabled
                             : (option.state & QStyle::State_Selected) ? QIcon::Selected
                                                                        : QIcon::Normal;
    const QIcon::State state = (option.state & QStyle::State_Open) ? QIcon::On : QIcon::Off;
    option.icon.paint(painter, decorationRect, option.decorationAlignment, mode, state);

    if (!option.text.isEmpty()) {
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                                    : QPalette::Inactive;
        painter->setPen(option.palette.color(group, (option.state & QStyle::State_Selected)
                                                        ? QPalette::HighlightedText
                                                        : QPalette::Text));
        if (option.state & QStyle::State_Editing) {
            // This pen replaces the highlighted colour and stays set for drawText, so an item
            // being edited has its text in the plain text colour. The outline is one pixel smaller
            // because drawRect extends one pixel past the rectangle's size.
            painter->setPen(option.palette.color(group, QPalette::Text));
            painter->drawRect(textRect.adjusted(0, 0, -1, -1));
        }
        drawText(painter, option, textRect);
    }

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Assigns the common part of the option only: state, palette, direction and the like. The
        // rectangle and the background colour are set afterwards.
        focus.QStyleOption::operator=(option);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &option, widget);
        int shift = m;
        if (m_showSelectionControl && !top)
            shift += l;
        // Only the left edge moves; the right one stays, so the frame gets narrower instead of
        // sliding out of the item.
        focus.rect.setLeft(focus.rect.left() + shift);
        // Some styles draw a focus frame only when the keyboard state is set.
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal
                                                                                  : QPalette::Disabled;
        focus.backgroundColor = option.palette.color(
            group, (option.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
}

// Stacks the lines from y = 0, each below the one before, and returns the widest natural width
// with the total height: two lines of 15 give a height of 30. Without wrapping the width can
// exceed lineWidth, which is how drawText notices that it must elide.
QSizeF ItemViewPainter::layoutTextLines(QTextLayout& layout, int lineWidth)
{
    qreal height = 0;
    qreal width = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
        width = qMax(width, line.naturalTextWidth());
    }
    layout.endLayout();
    return QSizeF(width, height);
}

// Needs a layout that has already been run, because it walks its lines. Lines that were merely
// wrapped are joined without a separator; laying out the result breaks them again.
QString ItemViewPainter::elideText(QTextLayout& layout, const QStyleOptionViewItem& option,
                                   QSize limit) const
{
    const QString text = layout.text();
    const QFontMetrics metrics(layout.font());
    const Qt::TextElideMode mode = option.textElideMode;
    const int w = limit.width();
    if (!(option.features & QStyleOptionViewItem::WrapText) && !text.contains(lineSeparator))
        return metrics.elidedText(text, mode, w);

    QString result;
    qreal y = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const int start = line.textStart();
        const int length = line.textLength();
        y += metrics.leading();
        const qreal bottom = y + line.height();
        // True when no further line would fit below this one. With no leading, lines of 15 and a
        // limit of 40, the first line passes (15 + 15 = 30) and the second is the last (30 + 15 =
        // 45).
        if (bottom + metrics.lineSpacing() > limit.height()) {
            // The last line that fits carries the rest of the text.
            if (line.naturalTextWidth() < w && length > 0
                && text.at(start + length - 1) == lineSeparator)
                result += text.mid(start, length - 1);
            else
                result += metrics.elidedText(text.mid(start), mode, w);
            break;
        }
        if (line.naturalTextWidth() > w) {
            result += metrics.elidedText(text.mid(start, length), mode, w);
            // Eliding can cut off the line's separator; without a new one the next line would run
            // on in this one.
            if (!result.endsWith(lineSeparator))
                result += lineSeparator;
        } else {
            result += text.mid(start, length);
        }
        y += line.height();
    }
    return result;
}

void ItemViewPainter::drawText(QPainter* painter, const QStyleOptionViewItem& option,
                               const QRect& rect) const
{
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = rect.adjusted(margin, 0, -margin, 0);

    QTextOption textOption;
    textOption.setWrapMode((option.features & QStyleOptionViewItem::WrapText)
                               ? QTextOption::WrapAtWordBoundaryOrAnywhere
                               : QTextOption::NoWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));

    QTextLayout layout(option.text, option.font);
    layout.setTextOption(textOption);
    // The first pass measures the whole text. Only if it is too wide or too high is it replaced by
    // the elided text, and then the layout must run again, since setting the text discards the
    // lines.
    QSizeF size = layoutTextLines(layout, textRect.width());
    if (size.width() > textRect.width() || size.height() > textRect.height()) {
        layout.setText(elideText(layout, option, textRect.size()));
        size = layoutTextLines(layout, textRect.width());
    }
    const QRect drawRect = QStyle::alignedRect(Qt::LayoutDirectionAuto, option.displayAlignment,
                                               QSize(int(size.width()), int(size.height())), textRect);
    layout.draw(painter, drawRect.topLeft());
}

} // namespace Marlin
