#pragma once

#include "marlingui_export.h"

#include "entry.h"

#include <QCompleter>

namespace Marlin {

class Model;

// Completes typed paths against an item model: file-system paths level by
// level along the entries from the root place down, place paths along the
// place history, each level named as the model shows it. A path ending in
// "/" has the model list that folder, and completion runs again once it is
// listed. A completion chosen in the popup stays chosen when the model's
// rows change or are refined.
class MARLINGUI_EXPORT PathCompleter : public QCompleter
{
    Q_OBJECT
public:
    PathCompleter(Model* model, QObject* parent);

    QStringList splitPath(const QString& path) const override;
    QString pathFromIndex(const QModelIndex& index) const override;
    // path as the line shows it below root: the rest after the root and its
    // "/", nothing for the root itself, the whole path when it is not below
    // root.
    static QString pathBelowRoot(const QString& root, const QString& path);

public Q_SLOTS:
    void dirListed(const Marlin::Entry& entry);

private:
    Model* m_model;
    // The folder whose listing a split asked for.
    mutable Entry m_pending;
    // The completion chosen in the popup while the completions are made
    // again.
    QString m_chosen;
};

} // namespace Marlin
