#pragma once

#include "runtime/iconsize.h"
#include "marlingui_export.h"
#include "places/placeswidgetbase.h"

#include <QPointer>

class QAbstractItemView;

namespace Marlin {

class FileActionsProvider;
class IconSizeActionsProvider;
class ItemViewTouchGesturesManager;
class Navigation;
class PlacesWidgetBaseSignalHelper;

class MARLINGUI_EXPORT PlacesWidgetBasePrivate
{
public:
    static PlacesWidgetBasePrivate* get(PlacesWidgetBase* base) { return base->baseD.get(); }

    IconSize iconSize;
    // The window's panels come and go with their tabs: a destroyed
    // navigation must read as none.
    QPointer<Navigation> navigation;
    IconSizeActionsProvider* iconSizeActionsProvider = nullptr;
    ItemViewTouchGesturesManager* touchGesturesManager = nullptr;
    FileActionsProvider* fileActionsProvider = nullptr;
    PlacesWidgetBaseSignalHelper* helper = nullptr;
    QAbstractItemView* view = nullptr;
    // While the panel follows its navigation, a new selection opens nothing.
    bool following = false;
};

} // namespace Marlin
