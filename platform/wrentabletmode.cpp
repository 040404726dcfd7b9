#include "wrentabletmode.h"

bool wrenInTabletMode()
{
    return false;
}
