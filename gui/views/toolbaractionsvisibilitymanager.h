#pragma once

#include "marlingui_export.h"

#include <QObject>
#include <QVector>

#include <memory>

class QAction;
class QToolBar;

namespace Marlin {

class ToolBarActionsVisibilityManagerPrivate;

// Lets the user hide single tool-bar actions through the setting
// Global/hiddenToolBarActions, keeping apart what the application asks for
// from what the user's list allows. Tool bars and actions are not owned;
// ones deleted meanwhile are forgotten.
class MARLINGUI_EXPORT ToolBarActionsVisibilityManager : public QObject
{
    Q_OBJECT
public:
    explicit ToolBarActionsVisibilityManager(QObject* parent = nullptr);
    ~ToolBarActionsVisibilityManager() override;

    // "<tool bar>_<action>" in lower case with "_" for blanks; null for an
    // action without text.
    QString actionId(QToolBar* toolBar, QAction* action) const;
    void setHiddenToolBarActions(const QStringList& ids);
    bool actionIsHidden(const QString& id) const;
    QVector<QToolBar*> toolBars() const;
    // The application's way to show or hide a managed action.
    void setActionVisible(QAction* action, bool visible);
    // defaultHidden: actions hidden unless the user's list says otherwise.
    void addToolBar(QToolBar* toolBar, const QVector<QAction*>& defaultHidden = {});

private:
    std::unique_ptr<ToolBarActionsVisibilityManagerPrivate> d;
};

} // namespace Marlin
