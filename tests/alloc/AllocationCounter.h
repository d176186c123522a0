#pragma once

// Counts the heap allocations and releases made on one thread while a scope is open. A binary that links
// AllocationCounter.cpp replaces the global operator new/delete family; it also links one of the two ways
// in front of malloc and friends:
//   WrappedMalloc.cpp     the linker's --wrap, for the binary's own code (works under the sanitizers);
//   InterposedMalloc.cpp  the process's malloc itself, so that code loaded at run time (a plug-in bundle)
//                         is counted too (not with the sanitizers, which own malloc).
#include <cstddef>
#include <cstdint>

namespace allocationCounter
{
struct Counted
{
    long allocations = 0;
    long releases = 0;
    std::size_t bytes = 0;
    // Allocations left out because none of the code range's functions was on the stack.
    long elsewhere = 0;
};

// Addresses of code, such as a loaded library's. Empty: all code.
struct CodeRange
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;

    bool isEmpty() const noexcept { return begin == end; }
    bool contains(const void* address) const noexcept
    {
        const auto a = reinterpret_cast<std::uintptr_t>(address);
        return a >= begin && a < end;
    }
};

// Adds what this thread allocates and releases to a tally while it lives; other threads are not counted.
// Given a code range, only what happens with a function of that range on the call stack counts: what a
// plug-in bundle does inside a host's call, say, and not what the host does around it.
class Scope
{
public:
    explicit Scope(Counted& tally, CodeRange within = {}) noexcept;
    ~Scope();

    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Counted* previousTally;
    CodeRange previousRange;
};

template <typename Fn>
Counted countDuring(Fn&& fn)
{
    Counted tally;
    {
        const Scope scope(tally);
        fn();
    }
    return tally;
}

// Shared by the two malloc sides: they note what passes, and give operator new the allocator behind them,
// so that an allocation through operator new is counted once.
void noteAllocation(std::size_t bytes) noexcept;
void noteRelease(void* p) noexcept;
void* uncountedMalloc(std::size_t bytes) noexcept;
void* uncountedAlignedAlloc(std::size_t alignment, std::size_t bytes) noexcept;
void uncountedFree(void* p) noexcept;
} // namespace allocationCounter
