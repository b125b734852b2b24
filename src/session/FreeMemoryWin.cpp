/*
 * Windows form of ReturnFreeMemory: the C runtime's _heapmin hands unused heap memory back to the
 * system.
 */
#include "FreeMemory.h"

#include <malloc.h>

void ReturnFreeMemory()
{
    _heapmin();
}
