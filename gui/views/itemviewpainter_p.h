/*
 * Measures, paints and hit-tests items from a style option, with the selection control and left
 * margin as the settings that shape all three. The caller passes the same kind of option to each
 * call, and the index goes unused. The control icons are drawn once, in the constructor, and
 * shared by every paint.
 */
#pragma once

#include "marlingui_export.h"

#include <QIcon>
#include <QSize>

class QModelIndex;
class QPainter;
class QPoint;
class QRect;
class QStyle;
class QStyleOptionViewItem;
class QTextLayout;
class QWidget;

namespace Marlin {

// Lays out and paints one item of the thumbnail delegate: selection
// control, check mark, icon and elided text.
class MARLINGUI_EXPORT ItemViewPainter
{
public:
    ItemViewPainter();

    void setShowSelectionControl(bool show) { m_showSelectionControl = show; }
    bool showSelectionControl() const { return m_showSelectionControl; }
    void setLeftMargin(int margin) { m_leftMargin = margin; }
    int leftMargin() const { return m_leftMargin; }

    QSize sizeHint(QStyle* style, const QStyleOptionViewItem& option, const QModelIndex& index,
                   const QWidget* widget) const;
    void paint(QStyle* style, const QStyleOptionViewItem& option, const QModelIndex& index,
               bool selected, QPainter* painter, const QWidget* widget) const;
    bool hitSelectionControl(QStyle* style, const QStyleOptionViewItem& option,
                             const QModelIndex& index, const QPoint& pos,
                             const QWidget* widget) const;

    void drawText(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect) const;
    // The layout must hold the lines made by layoutTextLines; the shortened text is returned and
    // the layout itself left unchanged.
    QString elideText(QTextLayout& layout, const QStyleOptionViewItem& option, QSize limit) const;
    static QSizeF layoutTextLines(QTextLayout& layout, int lineWidth);

    // Geometry of the control for an item whose decoration is decorationHeight high.
    static int controlSpace(int decorationHeight);
    // The reference is the decoration's rectangle after moveForControl; the control lies to its
    // left, outside it.
    static QRect controlRect(const QRect& reference);
    static QRect controlHitRect(const QRect& reference);
    static QRect moveForControl(const QRect& rect, const QStyleOptionViewItem& option);

    const QIcon& unselectedControlIcon() const { return m_unselectedControlIcon; }
    const QIcon& selectedControlIcon() const { return m_selectedControlIcon; }

private:
    void createControlIcons();

    bool m_showSelectionControl = false;
    QIcon m_unselectedControlIcon;
    QIcon m_selectedControlIcon;
    // Shifts the content right and widens the size hint; sizeHint and paint leave it out for
    // options with State_Small.
    int m_leftMargin = 0;
};

} // namespace Marlin
