/*
 * Builds the shortcuts model on first request and hands out the same pointer afterwards.
 */
#include "actions/shortcutshandler.h"

#include "runtime/global.h"
#include "shortcutsmodel.h"

namespace Marlin {

ShortcutsHandler::ShortcutsHandler()
    : m_model(new ShortcutsModel(Global::ptr()->settings(), QStringLiteral("Shortcuts"), nullptr))
{
}

ShortcutsHandler::~ShortcutsHandler()
{
    delete m_model;
}

ShortcutsModel* ShortcutsHandler::get()
{
    // Destroyed at process exit together with the model, so callers must not delete it.
    static ShortcutsHandler handler;
    return handler.m_model;
}

} // namespace Marlin
