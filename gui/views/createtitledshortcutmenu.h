#pragma once

#include "entry.h"
#include "marlingui_export.h"

#include <QMenu>

#include <memory>

namespace Marlin {

class CreateTitledShortcutMenuPrivate;

// Offers a shortcut, named by its title, to a link dropped from a browser.
class MARLINGUI_EXPORT CreateTitledShortcutMenu : public QMenu
{
    Q_OBJECT
public:
    CreateTitledShortcutMenu(const QString& url, const QString& title, const Entry& dst,
                             QWidget* parent = nullptr);
    ~CreateTitledShortcutMenu() override;

private:
    std::unique_ptr<CreateTitledShortcutMenuPrivate> d;
};

} // namespace Marlin
