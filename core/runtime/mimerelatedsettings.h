#pragma once

#include "marlincore_export.h"

#include <QSize>
#include <QString>

namespace Marlin {

class MimeRelatedSettingsPrivate;

// What the application-choice dialogs remember between uses: the folder in
// which the user last picked a program, and the dialog's size. Made on the
// stack for one step of a dialog; written to the settings file when it goes.
class MARLINCORE_EXPORT MimeRelatedSettings
{
public:
    MimeRelatedSettings();
    ~MimeRelatedSettings();

    // "/usr/bin" until a folder was stored.
    QString preferredApplicationPath() const;
    void setPreferredApplicationPath(const QString& path);

    // Not valid until a size was stored.
    QSize applicationDialogSize() const;
    void setApplicationDialogSize(const QSize& size);

private:
    MimeRelatedSettings(const MimeRelatedSettings&) = delete;
    MimeRelatedSettings& operator=(const MimeRelatedSettings&) = delete;

    MimeRelatedSettingsPrivate* const d;
};

} // namespace Marlin
