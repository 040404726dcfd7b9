#pragma once

#include "entry.h"
#include "marlingui_export.h"

#include <QMenu>

#include <memory>

namespace Marlin {

class ArkExtractMenuPrivate;

// Offers to extract what was dragged out of the desktop's archiver into
// the destination folder; the archiver named by the drag does the work.
class MARLINGUI_EXPORT ArkExtractMenu : public QMenu
{
    Q_OBJECT
public:
    ArkExtractMenu(const QString& dbusService, const QString& dbusPath, const Entry& dst,
                   QWidget* parent = nullptr);
    ~ArkExtractMenu() override;

    // Whether the names the drag gave can address a D-Bus object at all;
    // nothing is sent otherwise.
    static bool isValidBusName(const QString& name);
    static bool isValidObjectPath(const QString& path);

private:
    void extract();

    std::unique_ptr<ArkExtractMenuPrivate> d;
};

} // namespace Marlin
