#pragma once

#include "views/listandiconview.h"

namespace Marlin {

class IconViewPrivate;

// Icons in a grid whose columns are spread over the width: the remainder
// of the width goes to the cells, what is left of it to both sides.
class MARLINGUI_EXPORT IconView : public ListAndIconView
{
    Q_OBJECT
public:
    IconView(ViewSignalsObject* viewSignals, QWidget* parent = nullptr);
    ~IconView() override;

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
    // Horizontal shift of every item, in pixels.
    int gridOffset() const;

public Q_SLOTS:
    void setIconSize(int size) override;
    void updateGridSize();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QStyleOptionViewItem viewOptions() const override;

private:
    std::unique_ptr<IconViewPrivate> d;
};

} // namespace Marlin
