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
}
