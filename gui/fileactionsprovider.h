#pragma once

#include "marlingui_export.h"

#include <QList>
#include <QObject>

#include <memory>

class QAction;
class QWidget;

namespace Marlin {

class Entry;
class EntryList;
class FileActionsProviderPrivate;

// The file operations of a widget that shows entries: one action per
// operation for its menus and tool bars, and the operations' keys on the
// widget. The owner hands in its entries when asked, synchronously.
class MARLINGUI_EXPORT FileActionsProvider : public QObject
{
    Q_OBJECT
public:
    // What the owner is asked for: its current folder or its selection. A
    // 32-bit int: menus take other values too, and show nothing for them.
    enum EntryInterpretation : int {
        CurrentFolder = 0,
        SelectedEntries = 1,
    };
    Q_ENUM(EntryInterpretation)

    explicit FileActionsProvider(QObject* parent = nullptr);
    ~FileActionsProvider() override;

    // interpretation: 0 when the entries stand for the current folder,
    // non-zero for a selection. Changes no action.
    void setEntries(const EntryList& entries, const Entry& current, int interpretation);
    // As setEntries, then brings the actions in line with the entries.
    void updateActions(const EntryList& entries, const Entry& current, int interpretation);
    // The actions in menu order.
    QList<QAction*> actions() const;
    // The widget that carries the operations' keys; null takes them away.
    void setShortcutWidget(QWidget* widget);

Q_SIGNALS:
    // The owner should call updateActions before the actions are shown.
    void needActionsUpdate();
    // A key is about to act: the owner answers at once with setEntries.
    void needShortcutActionUpdate(
        Marlin::FileActionsProvider::EntryInterpretation preferredEntryInterpretation);

private:
    friend class FileActionsProviderPrivate;
    std::unique_ptr<FileActionsProviderPrivate> d;
};

} // namespace Marlin
