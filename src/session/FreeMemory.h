#pragma once

// Hands the memory the allocator holds free back to the system. Over days of
// polling, allocations wander through the allocator's free space and touch
// pages it never gives back by itself: the heap in use stays flat while the
// resident size creeps up towards everything the allocator ever obtained.
// glibc's malloc_trim on Linux, the C runtime's _heapmin on Windows.
void ReturnFreeMemory();
