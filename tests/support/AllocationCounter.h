#pragma once

namespace vmtest
{
// Counts the heap allocations (malloc, calloc, realloc, and so every new) made on the
// calling thread while it lives. Under a sanitizer the count comes from the sanitizer's
// allocator hooks; otherwise the malloc family is wrapped for the whole program.
class AllocationScope
{
public:
    AllocationScope();
    ~AllocationScope();
    long count() const;

private:
    long start;
};

// Makes one heap allocation (through operator new, which no compiler can leave out here)
// and frees it: the positive control that shows a scope's zero is a count, not a counter
// that sees nothing.
void allocateOnce();

// Heap bytes in use right now, blocks the allocator mapped on their own included. Unlike
// the resident size, it counts what a load takes from memory an earlier one freed.
long heapBytesInUse();
}
