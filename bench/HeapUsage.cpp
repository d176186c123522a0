// glibc's own statistics count chunks parked in its per-thread caches as in use, which hides what an
// instance really holds. Interposing the allocator and counting usable sizes is exact: the framework
// allocates through both operator new and malloc, and both end up here.

#include "HeapUsage.h"

#include <atomic>
#include <cerrno>
#include <malloc.h>

extern "C"
{
    void* __libc_malloc(std::size_t size);
    void* __libc_calloc(std::size_t count, std::size_t size);
    void* __libc_realloc(void* pointer, std::size_t size);
    void* __libc_memalign(std::size_t alignment, std::size_t size);
    void __libc_free(void* pointer);
}

namespace
{
std::atomic<std::ptrdiff_t> bytesInUse{0};

void* counted(void* pointer) noexcept
{
    if (pointer != nullptr)
        bytesInUse.fetch_add(static_cast<std::ptrdiff_t>(malloc_usable_size(pointer)),
                             std::memory_order_relaxed);

    return pointer;
}

void uncount(void* pointer) noexcept
{
    if (pointer != nullptr)
        bytesInUse.fetch_sub(static_cast<std::ptrdiff_t>(malloc_usable_size(pointer)),
                             std::memory_order_relaxed);
}
} // namespace

std::size_t bench::heapBytesInUse() noexcept
{
    return static_cast<std::size_t>(bytesInUse.load(std::memory_order_relaxed));
}

extern "C"
{
    void* malloc(std::size_t size)
    {
        return counted(__libc_malloc(size));
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        return counted(__libc_calloc(count, size));
    }

    void* realloc(void* pointer, std::size_t size)
    {
        uncount(pointer);
        void* result = __libc_realloc(pointer, size);

        // A failed reallocation leaves the old block in place.
        return counted(result != nullptr || size == 0 ? result : pointer);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        return counted(__libc_memalign(alignment, size));
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        return counted(__libc_memalign(alignment, size));
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        void* pointer = __libc_memalign(alignment, size);

        if (pointer == nullptr)
            return ENOMEM;

        *result = counted(pointer);
        return 0;
    }

    void free(void* pointer)
    {
        uncount(pointer);
        __libc_free(pointer);
    }
}
