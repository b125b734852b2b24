#include "FreeMemory.h"

#include <malloc.h>

void ReturnFreeMemory()
{
    // Also the free pages inside the heap, not only its top: each goes back
    // with madvise and comes back zeroed when it is used again.
    malloc_trim(0);
}
