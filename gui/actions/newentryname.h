#pragma once

#include "marlingui_export.h"

#include <QString>

class QWidget;

namespace Marlin {

// Asks for the name of a folder, text file, shortcut or file from a
// template about to be made in a folder: proposes a free name with the
// part before the suffix selected and insists on the suffix where the type
// needs one. Each returns the accepted name (never holding "/"), or a null
// text when the user cancelled.
class MARLINGUI_EXPORT NewEntryName
{
public:
    static QString getNewDirName(const QString& dirPath, bool atCursor, QWidget* parent);
    static QString getNewFileName(const QString& dirPath, QWidget* parent);
    static QString getNewShortcutName(const QString& dirPath, QWidget* parent);
    // Null at once, without asking, for a link template whose target is
    // gone.
    static QString getNewTemplateName(const QString& templatePath, const QString& dirPath,
                                      QWidget* parent);

private:
    NewEntryName() = delete;
};

} // namespace Marlin
