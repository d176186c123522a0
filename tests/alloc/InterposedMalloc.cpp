// malloc and friends defined by the binary itself: the dynamic linker binds every library's calls to these,
// a plug-in bundle opened at run time included, and they pass on to the C library's own allocator. Not for
// the sanitizer builds, whose runtimes define malloc themselves.
#include "alloc/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>

extern "C"
{
    // The C library's allocator under its own names.
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size) noexcept
    {
        allocationCounter::noteAllocation(size);
        return __libc_malloc(size);
    }
    void* calloc(std::size_t n, std::size_t size) noexcept
    {
        allocationCounter::noteAllocation(n * size);
        return __libc_calloc(n, size);
    }
    void* realloc(void* p, std::size_t size) noexcept
    {
        allocationCounter::noteAllocation(size);
        return __libc_realloc(p, size);
    }
    void free(void* p) noexcept
    {
        allocationCounter::noteRelease(p);
        __libc_free(p);
    }
    // Memory from these is released through free() above, so they must come from the same allocator.
    void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
    {
        allocationCounter::noteAllocation(size);
        return __libc_memalign(alignment, size);
    }
    void* memalign(std::size_t alignment, std::size_t size) noexcept
    {
        allocationCounter::noteAllocation(size);
        return __libc_memalign(alignment, size);
    }
    int posix_memalign(void** result, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment == 0 || alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        allocationCounter::noteAllocation(size);
        auto* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }
}

namespace allocationCounter
{
void* uncountedMalloc(std::size_t bytes) noexcept
{
    return __libc_malloc(bytes);
}

void* uncountedAlignedAlloc(std::size_t alignment, std::size_t bytes) noexcept
{
    return __libc_memalign(alignment, bytes);
}

void uncountedFree(void* p) noexcept
{
    __libc_free(p);
}
} // namespace allocationCounter
