#include "HeadlessExport.h"

void PrepareHeadlessExport(int, char**)
{
    // The Windows platform needs no display server: nothing to prepare.
}
