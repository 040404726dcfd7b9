#include "smbbrowser.h"

namespace Marlin {

SmbBrowser::SmbBrowser(QObject* parent) : QObject(parent) {}

SmbBrowser::~SmbBrowser() = default;

} // namespace Marlin
