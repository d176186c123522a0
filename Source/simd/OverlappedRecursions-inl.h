// Included by kernel files once per instruction set, inside Highway's per-target compilation.

#if defined(SIMD_OVERLAPPED_RECURSIONS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SIMD_OVERLAPPED_RECURSIONS_INL_H_
#undef SIMD_OVERLAPPED_RECURSIONS_INL_H_
#else
#define SIMD_OVERLAPPED_RECURSIONS_INL_H_
#endif

#include <hwy/highway.h>

#include "simd/VectorLimits.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace simd::HWY_NAMESPACE
{
/** Pairs per stretch: a whole number of the widest vectors of doubles, so that the work between the
    recursions always starts on a vector boundary.
*/
constexpr int recursionStretch = 32;
static_assert((2 * recursionStretch) % maxDoubleLanes == 0);

/** Two recursions over numPairs sample pairs, each waiting on its own last result every sample, with
    vector work between them: first(n) steps the first recursion at pair n, between(from, to) works on
    its results for pairs [from, to), second(n) steps the second recursion, which reads those. Running
    the second recursion of one stretch beside the first of the next lets the two chains overlap; each
    recursion still sees its pairs in order.
*/
template <class First, class Between, class Second>
HWY_INLINE void RunOverlapped(int numPairs, First&& first, Between&& between, Second&& second)
{
    const int firstEnd = std::min(recursionStretch, numPairs);

    for (int n = 0; n < firstEnd; ++n)
        first(n);

    between(0, firstEnd);

    for (int from = 0; from < numPairs; from += recursionStretch)
    {
        const int to = std::min(from + recursionStretch, numPairs);
        const int nextTo = std::min(to + recursionStretch, numPairs);
        const int both = nextTo - to;
        int j = 0;

        for (; j < both; ++j)
        {
            second(from + j);
            first(to + j);
        }

        for (; from + j < to; ++j)
            second(from + j);

        if (both > 0)
            between(to, nextTo);
    }
}
} // namespace simd::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif
