#pragma once

#include <QByteArray>
#include <QString>

namespace Marlin {

// The target of an Internet shortcut (.url file): the value of the first
// "URL=" line of its "[InternetShortcut]" group as it stands, with line ends
// and surrounding blanks trimmed. Values are taken verbatim: a URL holding
// ",", quotes or backslashes must reach the browser unchanged, which an INI
// reader would not give. Empty when there is none.
QString urlShortcutTarget(const QByteArray& content);

} // namespace Marlin
