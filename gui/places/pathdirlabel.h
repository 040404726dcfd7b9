#pragma once

#include "marlingui_export.h"

#include <QLabel>

namespace Marlin {

// The current folder's name at the end of the path buttons, as plain text:
// a name is never markup.
class MARLINGUI_EXPORT PathDirLabel : public QLabel
{
    Q_OBJECT
public:
    explicit PathDirLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
};

} // namespace Marlin
