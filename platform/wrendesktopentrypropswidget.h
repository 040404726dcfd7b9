#pragma once

#include "wrenplatformgui_export.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class WrenDesktopEntryPropsWidgetPrivate;
class WrenUIDesktopEntry;

// An editor for the main keys of a desktop entry: its type, Name, and for
// an application Comment, Exec, Icon and Terminal, for a link URL. It
// shows only the fields of the chosen type.
class WRENPLATFORMGUI_EXPORT WrenDesktopEntryPropsWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WrenDesktopEntryPropsWidget(QWidget* parent = nullptr);
    ~WrenDesktopEntryPropsWidget() override;

    // type among types ("Application", "Link"); with one type the choice is
    // not offered. An unknown type falls back to the first of types.
    void setType(const QString& type, const QStringList& types);
    QString type() const;

    // Stores the fields of the current type into entry (it is not saved).
    void saveTo(WrenUIDesktopEntry& entry) const;
    // Fills the fields from entry; its type is taken when it is offered.
    void loadFrom(const WrenUIDesktopEntry& entry);

private:
    std::unique_ptr<WrenDesktopEntryPropsWidgetPrivate> d;
};
