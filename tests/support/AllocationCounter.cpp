/*
 * Counts heap allocations per thread: one hook raises a thread-local counter while at least one
 * scope is open on that thread. A scope remembers the counter's value at its start and reports the
 * difference, so the counter is never reset and scopes can nest. Sanitizer builds reach the hook
 * through a malloc callback, others through replacements that forward to glibc.
 */
#include "AllocationCounter.h"

#include <cstddef>
#include <malloc.h>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VM_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VM_SANITIZER_ALLOCATOR 1
 #endif
#endif

namespace
{
// Plain thread-locals of the executable: reading them allocates nothing.
thread_local long allocations = 0;
thread_local int countingDepth = 0;

inline void noteAllocation()
{
    // A depth rather than a flag: the end of an inner scope leaves the outer one counting.
    if (countingDepth > 0)
        ++allocations;
}
}

#if VM_SANITIZER_ALLOCATOR
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace
{
void onMalloc(const volatile void*, std::size_t) { noteAllocation(); }
void onFree(const volatile void*) {}

// Both hooks must be given: with a null one the sanitizer installs neither.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
}
#else
extern "C"
{
// The allocator's own entry points; calling malloc from its replacement would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);

void* malloc(std::size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size)
{
    noteAllocation();
    return __libc_realloc(block, size);
}
}
#endif

namespace vmtest
{
AllocationScope::AllocationScope() : start(allocations) { ++countingDepth; }
AllocationScope::~AllocationScope() { --countingDepth; }
long AllocationScope::count() const { return allocations - start; }

void allocateOnce()
{
    // Calls through volatile pointers cannot be paired up and removed by the optimiser.
    static void* (*volatile allocate)(std::size_t) = &::operator new;
    static void (*volatile release)(void*) = &::operator delete;
    release(allocate(24));
}

long heapBytesInUse()
{
    const auto info = mallinfo2();
    return (long) (info.uordblks + info.hblkhd);
}
}
