/*
 * Counts heap traffic on the calling thread by replacing every global operator new and delete form
 * and sending them through a thread-local tally. A Scope installs the tally and an optional code
 * range, and restores the previous pair when it ends. The malloc side, wrapped or interposed,
 * calls noteAllocation and noteRelease too, while operator new allocates through the uncounted
 * functions, so one allocation is counted once. With a non-empty range, each allocation first
 * walks the stack to see whether code of that range is on it.
 */
#include "alloc/AllocationCounter.h"

#include <execinfo.h>
#include <new>

namespace allocationCounter
{
namespace
{
// Null means this thread is not counting; being thread_local, another thread's Scope never changes
// what this thread records.
thread_local Counted* tally = nullptr;
// The default range is empty, so without a Scope that names one, all code counts.
thread_local CodeRange range;

// Whether a function of the range is on the calling thread's stack. Counting pauses meanwhile: the unwinder
// may allocate the first time.
bool rangeOnStack() noexcept
{
    // Otherwise an allocation made by backtrace would come back into noteAllocation and into this
    // function while it is still running.
    auto* const paused = tally;
    tally = nullptr;
    void* frames[64];
    // Only the innermost 64 frames are looked at; range code deeper on the stack is missed, and
    // the allocation then counts as elsewhere.
    const int depth = backtrace(frames, 64);
    tally = paused;

    for (int i = 0; i < depth; ++i)
        if (range.contains(frames[i]))
            return true;
    return false;
}

void* allocate(std::size_t size)
{
    noteAllocation(size);
    // A request for zero bytes asks malloc for one, so that a usable non-null pointer still comes
    // back; a null result becomes bad_alloc, as a throwing operator new requires.
    if (auto* p = uncountedMalloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    noteAllocation(size);
    const auto align = static_cast<std::size_t>(alignment);
    // The size is rounded up to a multiple of the alignment, e.g. 100 bytes at 64 asks for 128;
    // the tally still gets the 100 that was requested.
    if (auto* p = uncountedAlignedAlloc(align, ((size + align - 1) / align) * align))
        return p;
    throw std::bad_alloc();
}

void release(void* p) noexcept
{
    // Noted before freeing, while the pointer is still valid; noteRelease ignores null.
    noteRelease(p);
    uncountedFree(p);
}
} // namespace

// Saving the outer tally and range lets scopes nest, but only if they end in the reverse order of
// their opening.
Scope::Scope(Counted& into, CodeRange within) noexcept
    : previousTally(tally)
    , previousRange(range)
{
    tally = &into;
    range = within;
}

Scope::~Scope()
{
    tally = previousTally;
    range = previousRange;
}

// With a range, an allocation that has no range code on the stack only raises elsewhere and adds
// no bytes.
void noteAllocation(std::size_t bytes) noexcept
{
    if (tally == nullptr)
        return;
    if (!range.isEmpty() && !rangeOnStack())
    {
        ++tally->elsewhere;
        return;
    }
    ++tally->allocations;
    tally->bytes += bytes;
}

void noteRelease(void* p) noexcept
{
    // Releases have no elsewhere count: one outside the range is dropped, and a null pointer never
    // counts.
    if (tally != nullptr && p != nullptr && (range.isEmpty() || rangeOnStack()))
        ++tally->releases;
}
} // namespace allocationCounter

using allocationCounter::allocate;
using allocationCounter::allocateAligned;
using allocationCounter::release;

// Each throwing form counts in allocate and then takes memory from the uncounted allocator, so the
// malloc side does not count it a second time.
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// The nothrow forms return null on failure instead of throwing, with the same zero-size rule.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocationCounter::noteAllocation(size);
    return allocationCounter::uncountedMalloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    allocationCounter::noteAllocation(size);
    return allocationCounter::uncountedMalloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
// Every delete form, sized or aligned, frees through the same uncounted free; the size and
// alignment arguments are not needed for that.
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    release(p);
}
