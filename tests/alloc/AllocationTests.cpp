// Counts every heap allocation and release made on the calling thread while processBlock runs.
// This binary replaces the global operator new/delete family and wraps malloc and friends at link time.
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
std::atomic<int> allocations{0};
std::atomic<int> releases{0};

void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}

void noteRelease(void* p) noexcept
{
    if (counting && p != nullptr)
        ++releases;
}

void* allocate(std::size_t size)
{
    noteAllocation();
    if (auto* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto align = static_cast<std::size_t>(alignment);
    if (auto* p = std::aligned_alloc(align, ((size + align - 1) / align) * align))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a)
{
    return allocateAligned(size, a);
}
void operator delete(void* p) noexcept
{
    noteRelease(p);
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    noteRelease(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    noteRelease(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    noteRelease(p);
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    noteRelease(p);
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    noteRelease(p);
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    noteRelease(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    noteRelease(p);
    std::free(p);
}

// Direct malloc users (the framework's heap blocks) are caught through the linker's --wrap.
extern "C"
{
    void* __real_malloc(std::size_t);
    void* __real_calloc(std::size_t, std::size_t);
    void* __real_realloc(void*, std::size_t);
    void __real_free(void*);

    void* __wrap_malloc(std::size_t size)
    {
        noteAllocation();
        return __real_malloc(size);
    }
    void* __wrap_calloc(std::size_t n, std::size_t size)
    {
        noteAllocation();
        return __real_calloc(n, size);
    }
    void* __wrap_realloc(void* p, std::size_t size)
    {
        noteAllocation();
        return __real_realloc(p, size);
    }
    void __wrap_free(void* p)
    {
        noteRelease(p);
        __real_free(p);
    }
}

namespace
{
struct Counted
{
    int allocations;
    int releases;
};

template <typename Fn>
Counted countDuring(Fn&& fn)
{
    allocations = 0;
    releases = 0;
    counting = true;
    fn();
    counting = false;
    return {allocations.load(), releases.load()};
}

void setPlain(QuenfordAudioProcessor& processor, const char* id, float plain)
{
    auto& parameter = *processor.getParameterTree().getParameter(id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(plain));
    processor.cancelPendingUpdate();
}
} // namespace

TEST(Allocation, TheCounterSeesAllocations)
{
    const auto counted = countDuring(
        []
        {
            std::vector<float> v(100);
            v.resize(1000);
        });
    EXPECT_GE(counted.allocations, 2);
    EXPECT_GE(counted.releases, 1);
    // The framework's own memory blocks call malloc from compiled library code.
    const auto viaMalloc = countDuring([] { juce::MemoryBlock block(1000, true); });
    EXPECT_EQ(viaMalloc.allocations, 1);
}

TEST(Allocation, ProcessBlockNeitherAllocatesNorFrees)
{
    const struct
    {
        int factor;
        int blockSize;
    } cases[] = {{1, 512}, {2, 512}, {4, 512}, {4, 64}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.factor);
        QuenfordAudioProcessor processor;
        setPlain(processor, "osEnable", c.factor > 1 ? 1.0f : 0.0f);
        setPlain(processor, "osX4", c.factor == 4 ? 1.0f : 0.0f);
        processor.setPlayConfigDetails(2, 2, 48000.0, c.blockSize);
        processor.prepareToPlay(48000.0, c.blockSize);

        juce::AudioBuffer<float> buffer(2, c.blockSize);
        juce::MidiBuffer midi;
        juce::Random random(c.factor);

        for (int block = 0; block < 64; ++block)
        {
            // Every continuous parameter and the switches that the chain reads move between blocks.
            setPlain(processor, "gain", random.nextFloat() * 24.0f);
            setPlain(processor, "hp", 20.0f + random.nextFloat() * 1180.0f);
            setPlain(processor, "tone", random.nextFloat());
            setPlain(processor, "drive", random.nextFloat() * 20.0f);
            setPlain(processor, "out", -24.0f + random.nextFloat() * 48.0f);
            setPlain(processor, "temp", 15.0f + random.nextFloat() * 60.0f);
            setPlain(processor, "volt", 3.0f + random.nextFloat() * 15.0f);
            setPlain(processor, "boost", static_cast<float>(block % 3 == 0));
            setPlain(processor, "instLine", static_cast<float>(block % 5 == 0));
            setPlain(processor, "volt300", static_cast<float>(block % 7 != 0));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    buffer.setSample(ch, i, random.nextFloat() - 0.5f);

            const auto counted = countDuring([&] { processor.processBlock(buffer, midi); });
            ASSERT_EQ(counted.allocations, 0) << "block " << block;
            ASSERT_EQ(counted.releases, 0) << "block " << block;
        }
    }
}

TEST(Allocation, SwitchingFactorOnTheAudioThreadNeitherAllocatesNorFrees)
{
    QuenfordAudioProcessor processor;
    processor.setPlayConfigDetails(2, 2, 44100.0, 256);
    processor.prepareToPlay(44100.0, 256);

    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    const int factors[] = {2, 4, 1, 4, 2, 1, 2, 2, 4, 4, 1};
    for (const auto factor : factors)
    {
        setPlain(processor, "osEnable", factor > 1 ? 1.0f : 0.0f);
        setPlain(processor, "osX4", factor == 4 ? 1.0f : 0.0f);
        for (int i = 0; i < 256; ++i)
            buffer.setSample(0, i, std::sin(0.1f * static_cast<float>(i)));
        buffer.copyFrom(1, 0, buffer, 0, 0, 256);

        const auto counted = countDuring([&] { processor.processBlock(buffer, midi); });
        EXPECT_EQ(processor.getActiveOversamplingFactor(), factor);
        EXPECT_EQ(counted.allocations, 0) << "switch to " << factor;
        EXPECT_EQ(counted.releases, 0) << "switch to " << factor;
    }
}
