// Compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "chain/GaussianNoiseKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "chain/GaussianNoise.h"
#include "chain/GaussianNoiseKernels.h"

HWY_BEFORE_NAMESPACE();
namespace gaussianNoiseKernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

void DrawCandidates(std::uint32_t state, int numCandidates, double mean, double standardDeviation,
                    Candidates& out)
{
    const hn::ScalableTag<double> d;
    const hn::RebindToUnsigned<decltype(d)> du;
    const int lanes = static_cast<int>(hn::Lanes(d));
    static_assert(HWY_LANES(double) <= MinimalStandardGenerator::pairStarts.size(),
                  "a vector of pairs needs a start for each lane");
    constexpr std::uint64_t m = MinimalStandardGenerator::modulus;

#if HWY_TARGET == HWY_SCALAR
    const auto mulMod = [&](decltype(hn::Zero(du)) x, decltype(hn::Zero(du)) y)
    { return hn::Set(du, hn::GetLane(x) * hn::GetLane(y) % m); };
    const auto mulModSmall = mulMod;
#else
    // x * y mod m for x, y below 2^31: the product fits 62 bits, and 2^31 is 1 modulo m, so adding the
    // high bits to the low ones three times leaves the remainder (never 0, nor m, as m is prime).
    const hn::Repartition<std::uint32_t, decltype(du)> du32;
    const auto modulus = hn::Set(du, m);
    const auto fold = [&](decltype(hn::Zero(du)) p)
    { return hn::Add(hn::And(p, modulus), hn::ShiftRight<31>(p)); };
    const auto mulMod = [&](decltype(hn::Zero(du)) x, decltype(hn::Zero(du)) y)
    { return fold(fold(fold(hn::MulEven(hn::BitCast(du32, x), hn::BitCast(du32, y))))); };

    // With y below 2^16 the product fits 47 bits: two folds leave it below 2^31 + 2^16, then below m.
    const auto mulModSmall = [&](decltype(hn::Zero(du)) x, decltype(hn::Zero(du)) y)
    { return fold(fold(hn::MulEven(hn::BitCast(du32, x), hn::BitCast(du32, y)))); };
    static_assert(MinimalStandardGenerator::multiplier < (1u << 16));
#endif

    // x - 1 for x in [1, 2^31) as a double, exactly: x under the exponent of 2^52, less 2^52 + 1.
    const auto twoTo52 = hn::Set(d, 4503599627370496.0);
    const auto twoTo52PlusOne = hn::Set(d, 4503599627370497.0);
    const auto toDoubleLessOne = [&](decltype(hn::Zero(du)) x)
    { return hn::Sub(hn::BitCast(d, hn::Or(x, hn::BitCast(du, twoTo52))), twoTo52PlusOne); };
    const auto toDouble = [&](decltype(hn::Zero(du)) x)
    { return hn::Sub(hn::BitCast(d, hn::Or(x, hn::BitCast(du, twoTo52))), twoTo52); };

    // Lane k starts at state * multiplier^(4k + 1).
    auto firstOutput =
        mulMod(hn::Set(du, std::uint64_t{state}), hn::LoadU(du, MinimalStandardGenerator::pairStarts.data()));
    const auto step = hn::Set(du, std::uint64_t{MinimalStandardGenerator::multiplier});
    const auto stride =
        hn::Set(du, MinimalStandardGenerator::jump(1u, static_cast<std::uint64_t>(4 * lanes)));

    constexpr double range =
        static_cast<double>(MinimalStandardGenerator::maxValue - MinimalStandardGenerator::minValue) + 1.0;
    const auto rangeV = hn::Set(d, range);
    const auto rangeSquared = hn::Set(d, range * range);
    const auto two = hn::Set(d, 2.0);
    const auto minusOne = hn::Set(d, -1.0);
    const auto unit = hn::Set(d, 1.0);
    const auto zero = hn::Zero(d);

    // The uniform deviate of its sum of two outputs, step for step as the scalar code.
    const auto uniform = [&](decltype(hn::Zero(d)) sum)
    { return hn::Add(hn::Mul(two, hn::Div(sum, rangeSquared)), minusOne); };

    const hn::Rebind<float, decltype(d)> dHalf; // a float per double lane
    const auto bias = hn::Set(du, std::uint64_t{1023});
    const auto ln2 = hn::Set(d, 0.693147180559945309417);

    // The double part: everything the accept test depends on. First the generator's outputs as the
    // sums of the uniform deviates, then the rest: two loops of short chains keep more pairs in flight
    // than one of long ones.
    for (int c = 0; c < numCandidates; c += lanes)
    {
        const auto a = firstOutput;
        const auto b = mulModSmall(a, step);
        const auto c3 = mulModSmall(b, step);
        const auto c4 = mulModSmall(c3, step);
        firstOutput = mulMod(firstOutput, stride);

        hn::StoreU(hn::Add(toDoubleLessOne(a), hn::Mul(toDoubleLessOne(b), rangeV)), d, out.sumU + c);
        hn::StoreU(hn::Add(toDoubleLessOne(c3), hn::Mul(toDoubleLessOne(c4), rangeV)), d, out.sumV + c);
    }

    for (int c = 0; c < numCandidates; c += lanes)
    {
        const auto u = uniform(hn::LoadU(d, out.sumU + c));
        const auto v = uniform(hn::LoadU(d, out.sumV + c));
        const auto s = hn::Add(hn::Mul(u, u), hn::Mul(v, v));
        const auto rejected = hn::Or(hn::Gt(s, unit), hn::Eq(s, zero));

        // Rejected lanes take s = 1, a factor of 0. s = m * 4^-n with m in [0.5, 2), exactly (powers of
        // two): float keeps m - 1 to full relative precision where log s is tiny, and never sees the
        // range of s, which reaches far below float's.
        const auto safe = hn::IfThenElse(rejected, unit, s);
        const auto n = hn::ShiftRight<1>(hn::Sub(bias, hn::ShiftRight<52>(hn::BitCast(du, safe))));
        const auto scale = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(n, bias))); // 2^n
        const auto m = hn::Mul(safe, hn::Mul(scale, scale));

        hn::StoreU(hn::DemoteTo(dHalf, hn::Mul(u, scale)), dHalf, out.scaledU + c);
        hn::StoreU(hn::DemoteTo(dHalf, hn::Mul(v, scale)), dHalf, out.scaledV + c);
        hn::StoreU(hn::DemoteTo(dHalf, hn::Sub(m, unit)), dHalf, out.mMinusOne + c);
        hn::StoreU(hn::DemoteTo(dHalf, m), dHalf, out.m + c);
        hn::StoreU(hn::DemoteTo(dHalf, hn::Mul(toDouble(hn::Add(n, n)), ln2)), dHalf, out.exponentLog + c);
        hn::StoreU(hn::DemoteTo(dHalf, hn::IfThenZeroElse(rejected, unit)), dHalf, out.accepted + c);
    }

    // The polar factor in float, twice the lanes: u * sqrt(-2 log s / s) = u 2^n * sqrt(-2 log s / m).
    // The pairs then as the per-call code hands them out: the unit deviate, times the deviation, plus
    // the mean, in double.
    const hn::ScalableTag<float> df;
    const auto minusTwoF = hn::Set(df, -2.0f);
    const auto deviation = hn::Set(d, standardDeviation);
    const auto offset = hn::Set(d, mean);
    const auto scaled = [&](decltype(hn::Zero(dHalf)) x)
    { return hn::Add(hn::Mul(hn::PromoteTo(d, x), deviation), offset); };

    for (int c = 0; c < numCandidates; c += static_cast<int>(hn::Lanes(df)))
    {
        const auto logS =
            hn::Sub(hn::Log1p(df, hn::LoadU(df, out.mMinusOne + c)), hn::LoadU(df, out.exponentLog + c));
        const auto factor = hn::Sqrt(hn::Div(hn::Mul(minusTwoF, logS), hn::LoadU(df, out.m + c)));
        const auto first = hn::Mul(hn::LoadU(df, out.scaledU + c), factor);
        const auto second = hn::Mul(hn::LoadU(df, out.scaledV + c), factor);

        hn::StoreU(first, df, out.first + c);
        hn::StoreU(second, df, out.second + c);

#if HWY_TARGET == HWY_SCALAR
        hn::StoreInterleaved2(scaled(first), scaled(second), d, out.pairs + 2 * c);
#else
        hn::StoreInterleaved2(scaled(hn::LowerHalf(dHalf, first)), scaled(hn::LowerHalf(dHalf, second)), d,
                              out.pairs + 2 * c);
        hn::StoreInterleaved2(scaled(hn::UpperHalf(dHalf, first)), scaled(hn::UpperHalf(dHalf, second)), d,
                              out.pairs + 2 * c + 2 * lanes);
#endif
    }
}

int Lanes()
{
    return static_cast<int>(hn::Lanes(hn::ScalableTag<float>()));
}
} // namespace gaussianNoiseKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gaussianNoiseKernels
{
HWY_EXPORT(DrawCandidates);
HWY_EXPORT(Lanes);

void drawCandidates(std::uint32_t state, int numCandidates, double mean, double standardDeviation,
                    Candidates& out) noexcept
{
    HWY_DYNAMIC_DISPATCH(DrawCandidates)(state, numCandidates, mean, standardDeviation, out);
}

int lanes() noexcept
{
    return HWY_DYNAMIC_DISPATCH(Lanes)();
}
} // namespace gaussianNoiseKernels
#endif
