// Painting 1,000 visible items with the name-column delegate against Qt's
// QStyledItemDelegate on the same model, in list and icon modes on the
// offscreen platform; a plain program printing a table.
//
//   bench_delegates [--rounds=N]
//
// Each round paints every item once into one image with the view's own
// options, as a view's paint event would; hover on one row, a selection
// of a tenth of the rows. The ratio is the delegate's time over Qt's.

#include "views/hoveritemdelegate.h"
#include "views/thumbnailitemdelegate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleFactory>

#include <cstdio>
#include <cstring>

namespace {

class OptionsView : public QListView
{
public:
    QStyleOptionViewItem options() const { return viewOptions(); }
    // Where the item lies in the whole content, not only the visible part.
    QRect contentRect(const QModelIndex& index) const
    {
        return visualRect(index).translated(horizontalOffset(), verticalOffset());
    }
};

double paintRounds(OptionsView& view, QAbstractItemDelegate& delegate, QStandardItemModel& model,
                   int rounds)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    const QStyleOptionViewItem base = view.options();
    QVector<QRect> rects;
    QRect bounds;
    for (int row = 0; row < model.rowCount(); ++row) {
        // Laid out as the view would: the rectangle of each row from the view.
        rects.append(view.contentRect(model.index(row, 0)));
        bounds |= rects.last();
    }
    image = QImage(bounds.size().boundedTo(QSize(4000, 40000)), QImage::Format_ARGB32_Premultiplied);
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int row = 0; row < model.rowCount(); ++row) {
            QStyleOptionViewItem option = base;
            option.rect = rects.at(row);
            if (row % 10 == 0)
                option.state |= QStyle::State_Selected;
            if (row == 5)
                option.state |= QStyle::State_MouseOver;
            delegate.paint(&painter, option, model.index(row, 0));
        }
    }
    return timer.nsecsElapsed() / 1e6 / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    int rounds = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::atoi(argv[i] + 9);
    }

    QStandardItemModel model;
    QPixmap folder(64, 64);
    folder.fill(QColor(200, 160, 60));
    const QIcon icon(folder);
    for (int i = 0; i < 1000; ++i)
        model.appendRow(new QStandardItem(icon, QStringLiteral("document number %1 with a longer name.txt").arg(i)));

    std::printf("%-6s %18s %18s %8s\n", "mode", "Thumbnail ms/1000", "QStyled ms/1000", "ratio");
    for (const bool iconMode : {false, true}) {
        OptionsView view;
        view.setModel(&model);
        view.setViewMode(iconMode ? QListView::IconMode : QListView::ListMode);
        view.setIconSize(iconMode ? QSize(48, 48) : QSize(16, 16));
        if (iconMode) {
            view.setGridSize(QSize(120, 100));
            view.setWordWrap(true);
        }
        view.resize(1200, 800);
        view.show();
        QApplication::processEvents();

        Marlin::ThumbnailItemDelegate thumbnail(&view);
        QStyledItemDelegate styled;
        // Warm the icon and glyph caches of both first.
        paintRounds(view, thumbnail, model, 1);
        paintRounds(view, styled, model, 1);
        const double ours = paintRounds(view, thumbnail, model, rounds);
        const double qt = paintRounds(view, styled, model, rounds);
        std::printf("%-6s %18.2f %18.2f %8.2f\n", iconMode ? "icon" : "list", ours, qt, ours / qt);
    }
    return 0;
}
