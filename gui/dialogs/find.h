#pragma once

#include "marlingui_export.h"
#include "runtime/singletone.h"

class QWidget;

namespace Marlin {

class Entry;

// Opens the find dialog for the context menu's find actions.
class MARLINGUI_EXPORT Find : public Singletone
{
public:
    static Find* ptr();
    // A later ptr() makes a new one.
    ~Find() override;
    // Holds nothing to give up.
    void release() override;

    // Runs a new dialog searching below start (the file system when null)
    // until it is closed.
    void callDialog(const Entry& start, QWidget* parent);

private:
    Find();
    static Find* m_ptr;
};

} // namespace Marlin
