/*
 * Defines only construction and destruction; moc generates the signal bodies.
 */
#include "views/viewsignalsobject.h"

namespace Marlin {

ViewSignalsObject::ViewSignalsObject(QObject* parent) : QObject(parent) {}

ViewSignalsObject::~ViewSignalsObject() = default;

} // namespace Marlin
