#pragma once

#include "wrenplatformgui_export.h"

#include <QWidget>

#include <memory>

class WrenMenuViewPrivate;

// The desktop menu as a tree: the displayable applications under the first
// main category each lists ("Other" for none), by name. Built from every
// application folder, or from one folder of desktop files.
class WRENPLATFORMGUI_EXPORT WrenMenuView : public QWidget
{
    Q_OBJECT
public:
    // An empty folder or the user's applications folder shows the whole
    // menu; another folder only the entries below it.
    explicit WrenMenuView(QWidget* parent = nullptr, const QString& folder = QString());
    ~WrenMenuView() override;

    // The .desktop file of the chosen application; empty for none.
    QString selectedItemPath() const;
    // Chooses the application of that file, or nothing.
    void setSelectedItemPath(const QString& path);

Q_SIGNALS:
    // The chosen application's .desktop file; empty when the choice is a
    // category or nothing.
    void selectionChanged(const QString& desktopPath);
    // An application was double-clicked or entered.
    void activated(const QString& desktopPath);

private:
    std::unique_ptr<WrenMenuViewPrivate> d;
};
