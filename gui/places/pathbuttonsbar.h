#pragma once

#include "entry.h"
#include "marlingui_export.h"

#include <QFrame>
#include <QHash>
#include <QVector>

#include <memory>

namespace Marlin {

class Navigation;
class PathButton;
class PathButtonsBarPrivate;

// Where a panel's navigation stands, as a row: the current entry's icon,
// one flat button per ancestor, the current folder's name in bold, and an
// empty stretch that asks for the address line. When the row is narrow the
// buttons nearest the root give way first.
class MARLINGUI_EXPORT PathButtonsBar : public QFrame
{
    Q_OBJECT
public:
    // One step of the breadcrumbs: the name shown and the path it opens.
    struct Item
    {
        QString text;
        QString path;
        bool operator==(const Item& other) const
        {
            return text == other.text && path == other.path;
        }
    };

    PathButtonsBar(Navigation* navigation, QWidget* parent = nullptr);
    ~PathButtonsBar() override;

    void setNavigation(Navigation* navigation);
    Navigation* navigation() const;
    void setRootEntry(const Entry& entry);
    Entry rootEntry() const;

    // The steps from the top down to entry; base is where the place history
    // above the head of the path starts. Empty for an empty path. known
    // holds texts of the path's folders by their paths, found before.
    static QVector<Item> breadcrumbs(const Entry& entry, const Entry& base,
                                     const QHash<QString, QString>& known = {});

    // The ancestors' buttons, root side first.
    QList<PathButton*> buttons() const;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void slotCurrentChanged(const Marlin::Entry& entry);
    void pathTriggered(const QString& path);
    void updateButtons();
    void entryChanged(const Marlin::Entry& entry);

Q_SIGNALS:
    void editModeRequested();
    // Each fitting of the buttons to the width.
    void buttonsUpdated();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<PathButtonsBarPrivate> d;
};

} // namespace Marlin
