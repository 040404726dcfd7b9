/*
 * Reads and writes two remembered dialog values through one QSettings object that lives as long as
 * its owner. The constructor enters the settings group and nothing leaves it, so all keys used
 * here are relative to that group.
 */
#include "runtime/mimerelatedsettings.h"

#include <QSettings>

namespace Marlin {

namespace {
const QString preferredApplicationPathKey = QStringLiteral("preferredApplicationPath");
const QString applicationDialogSizeKey = QStringLiteral("applicationDialogSize");
} // namespace

class MimeRelatedSettingsPrivate
{
public:
    // The file manager's settings file; this object stays in its group.
    QSettings settings { QStringLiteral("norvale"), QStringLiteral("marlin") };
};

MimeRelatedSettings::MimeRelatedSettings()
    : d(new MimeRelatedSettingsPrivate)
{
    d->settings.beginGroup(QStringLiteral("mimeAppsService"));
}

MimeRelatedSettings::~MimeRelatedSettings()
{
    // Destroying the QSettings object writes changes that are still pending.
    delete d;
}

QString MimeRelatedSettings::preferredApplicationPath() const
{
    return d->settings.value(preferredApplicationPathKey, QStringLiteral("/usr/bin")).toString();
}

void MimeRelatedSettings::setPreferredApplicationPath(const QString& path)
{
    d->settings.setValue(preferredApplicationPathKey, path);
}

QSize MimeRelatedSettings::applicationDialogSize() const
{
    // A missing key gives an invalid QVariant, which converts to the invalid size of -1 by -1, so
    // callers should check isValid() before resizing to it.
    return d->settings.value(applicationDialogSizeKey).toSize();
}

void MimeRelatedSettings::setApplicationDialogSize(const QSize& size)
{
    d->settings.setValue(applicationDialogSizeKey, size);
}

} // namespace Marlin
