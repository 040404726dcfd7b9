/*
 * Gives a fixed answer, without looking at the process.
 */
#include "macdetect.h"

bool MACDetect::isCurrentProcessHasEmptyMAC()
{
    return true;
}
