// malloc and friends as the binary's own code calls them, redirected by the linker's
// --wrap=malloc,calloc,realloc,free: the framework's heap blocks call malloc from compiled library code.
#include "alloc/AllocationCounter.h"

#include <cstdlib>

extern "C"
{
    void* __real_malloc(std::size_t);
    void* __real_calloc(std::size_t, std::size_t);
    void* __real_realloc(void*, std::size_t);
    void __real_free(void*);

    void* __wrap_malloc(std::size_t size)
    {
        allocationCounter::noteAllocation(size);
        return __real_malloc(size);
    }
    void* __wrap_calloc(std::size_t n, std::size_t size)
    {
        allocationCounter::noteAllocation(n * size);
        return __real_calloc(n, size);
    }
    void* __wrap_realloc(void* p, std::size_t size)
    {
        allocationCounter::noteAllocation(size);
        return __real_realloc(p, size);
    }
    void __wrap_free(void* p)
    {
        allocationCounter::noteRelease(p);
        __real_free(p);
    }
}

namespace allocationCounter
{
void* uncountedMalloc(std::size_t bytes) noexcept
{
    return __real_malloc(bytes);
}

void* uncountedAlignedAlloc(std::size_t alignment, std::size_t bytes) noexcept
{
    return std::aligned_alloc(alignment, bytes);
}

void uncountedFree(void* p) noexcept
{
    __real_free(p);
}
} // namespace allocationCounter
