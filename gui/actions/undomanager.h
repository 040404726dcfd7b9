#pragma once

#include <QObject>

#include <memory>

class QAction;

namespace Marlin {

class UndoManagerPrivate;

// The Undo and Redo actions of one file actions provider. Every finished
// copy, move, rename, trash operation and creation of the process is
// recorded in one process-wide history that all managers show: an undo
// from any of them takes the item away for all. Not exported.
class UndoManager : public QObject
{
    Q_OBJECT
public:
    explicit UndoManager(QObject* parent);
    ~UndoManager() override;

    // Hidden while their stack is empty; the text names the newest item.
    QAction* undoAction() const;
    QAction* redoAction() const;

private:
    std::unique_ptr<UndoManagerPrivate> d;
};

} // namespace Marlin
