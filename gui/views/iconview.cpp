/*
 * Keeps a grid fitted to the viewport width, worked out in updateGridSize from the icon size,
 * font, padding and row count. A new icon size, a new model, a layout change, a model reset and a
 * resize each run it again. It leaves the cell size with the list view and the sideways shift in
 * gridOffset, which visualRect adds to item rectangles.
 */
#include "views/iconview.h"

#include "wrendpiscaled.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

namespace Marlin {

class IconViewPrivate
{
public:
    int gridOffset = 0;
    QMetaObject::Connection layoutChanged;
    QMetaObject::Connection modelReset;
};

IconView::IconView(ViewSignalsObject* viewSignals, QWidget* parent)
    : ListAndIconView(viewSignals, parent), d(std::make_unique<IconViewPrivate>())
{
    setProperty("viewType", QStringLiteral("IconView"));
    setViewMode(QListView::IconMode);
    // The margin of a top-level layout: the layout margin asked for a window.
    QStyleOption window;
    window.initFrom(this);
    // initFrom sets this flag only for a widget that is itself a window.
    window.state |= QStyle::State_Window;
    setPadding(style()->pixelMetric(QStyle::PM_LayoutTopMargin, &window, nullptr));
    setWordWrap(true);
}

IconView::~IconView() = default;

int IconView::gridOffset() const
{
    return d->gridOffset;
}

void IconView::setIconSize(int size)
{
    // The base goes first because updateGridSize reads the size back through iconSize().
    ListAndIconView::setIconSize(size);
    updateGridSize();
}

void IconView::updateGridSize()
{
    const int i = iconSize().width();
    // No icon size has been set yet, so there is no cell to compute.
    if (i == -1)
        return;
    QStyle* s = style();
    const int frame = s->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this)
        ? 2 * s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this)
        : 0;
    const int bar = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
        ? s->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar())
        : 0;
    // The padding is kept as viewport margins: the padded width is the
    // viewport's and both margins.
    const int padded = viewport()->width() + 2 * padding();
    const int available = padded - frame - 2 * padding() - bar - 1;
    const int cell = i + int(wrenDpiScaled(50.0));
    const int n = model() ? model()->rowCount(QModelIndex()) : 0;
    const int columns = available / cell;
    const int remainder = available % cell;
    int extra = 0;
    int offset = 0;
    // With 483 pixels available and cells of 98, 4 columns leave 91: each cell gains 22, and half
    // of the last 3, rounded down, gives an offset of 1. Fewer items than columns keep the plain
    // cell width and no offset.
    if (columns > 0 && n >= columns) {
        extra = remainder / columns;
        offset = (remainder % columns) / 2;
    }
    // Stored even if the grid stays the same: 481 pixels in that example still give cells of 120,
    // but an offset of 0.
    d->gridOffset = offset;
    const QSize grid(cell + extra, i + 2 * fontMetrics().height() + 10);
    // Every new grid lays all items out again.
    if (grid != gridSize())
        setGridSize(grid);
}

void IconView::setModel(QAbstractItemModel* model)
{
    disconnect(d->layoutChanged);
    disconnect(d->modelReset);
    // The base watches the model for what its layouts keep.
    ListAndIconView::setModel(model);
    // Runs after the base call so that model() already gives the new row count.
    updateGridSize();
    if (model) {
        d->layoutChanged =
            connect(model, &QAbstractItemModel::layoutChanged, this, &IconView::updateGridSize);
        d->modelReset =
            connect(model, &QAbstractItemModel::modelReset, this, &IconView::updateGridSize);
    }
}

QRect IconView::visualRect(const QModelIndex& index) const
{
    const QRect rect = QListView::visualRect(index);
    if (!rect.isValid())
        return rect;
    return rect.translated(d->gridOffset, 0);
}

void IconView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QVector<int>& roles)
{
    // Skips the list view's own handling of the change; the fixed grid keeps the item's cell size.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void IconView::resizeEvent(QResizeEvent* event)
{
    // Comes first so that the base handles the resize with the new grid.
    updateGridSize();
    ListAndIconView::resizeEvent(event);
}

void IconView::dropEvent(QDropEvent* event)
{
    // The list view's own drop moves the icons about.
    QAbstractItemView::dropEvent(event);
}

QStyleOptionViewItem IconView::viewOptions() const
{
    QStyleOptionViewItem options = QListView::viewOptions();
    // Top alignment starts short and wrapped names at the same height.
    options.displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    return options;
}

} // namespace Marlin
