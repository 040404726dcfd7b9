/*
 * Hands out one instance made on first use, and runs a new modal find dialog on the stack for a
 * call.
 */
#include "dialogs/find.h"

#include "entry.h"
#include "dialogs/finddialog.h"

namespace Marlin {

Find* Find::m_ptr = nullptr;

Find* Find::ptr()
{
    if (!m_ptr)
        m_ptr = new Find;
    return m_ptr;
}

Find::Find() = default;

Find::~Find()
{
    m_ptr = nullptr;
}

void Find::release()
{
}

void Find::callDialog(const Entry& start, QWidget* parent)
{
    FindDialog dialog(start, parent);
    dialog.exec();
}

} // namespace Marlin
