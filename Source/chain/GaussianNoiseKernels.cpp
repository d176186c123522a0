// Compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "chain/GaussianNoiseKernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "chain/GaussianNoise.h"
#include "chain/GaussianNoiseKernels.h"

#include <cmath>

HWY_BEFORE_NAMESPACE();
namespace gaussianNoiseKernels::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

namespace
{
/** Pair c decided as the per-call code decides it, from the generator state itself, with its division,
    logarithm and square root: for the rare pairs whose s lies too near 1 or 0 for the vector arithmetic
    to be sure.
*/
void decideExactly(std::uint32_t state, Candidates& out, int c, double mean, double standardDeviation)
{
    MinimalStandardGenerator generator(state);
    generator.discard(4u * static_cast<std::uint64_t>(c));
    const double u = PolarGaussianDistribution::uniformDeviate(generator);
    const double v = PolarGaussianDistribution::uniformDeviate(generator);
    const double s = u * u + v * v;
    float first = 0.0f, second = 0.0f;
    const bool accepted = !(s > 1.0 || s == 0.0);

    if (accepted)
    {
        const double factor = std::sqrt(-2.0 * std::log(s) / s);
        first = static_cast<float>(u * factor);
        second = static_cast<float>(v * factor);
    }

    out.first[c] = first;
    out.second[c] = second;
    out.accepted[c] = accepted ? 1.0f : 0.0f;
    out.pairs[2 * c] = static_cast<double>(first) * standardDeviation + mean;
    out.pairs[2 * c + 1] = static_cast<double>(second) * standardDeviation + mean;
}
} // namespace

void DrawCandidates(std::uint32_t state, int numCandidates, double mean, double standardDeviation,
                    Candidates& out, double doubtNearOne)
{
    const hn::ScalableTag<double> d;
    const hn::RebindToUnsigned<decltype(d)> du;
    const hn::Rebind<float, decltype(d)> dh; // a float per double lane
#if HWY_TARGET == HWY_SCALAR
    const hn::Rebind<float, decltype(d)> df; // one lane: nothing to join
#else
    const hn::Twice<decltype(dh)> df; // two vectors of doubles' worth of floats
#endif
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int floatLanes = static_cast<int>(hn::Lanes(df));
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
    // A product with the reciprocal lies within an ulp or two of the per-call code's quotient, so s lies
    // within a few ulp of its s: only an s this near 1 (or 0) could be decided otherwise.
    const auto inverseRangeSquared = hn::Set(d, 1.0 / (range * range));
    const auto nearOne = hn::Set(d, doubtNearOne);
    const auto doubtNearZero = hn::Set(d, 0x1p-60);
    const auto two = hn::Set(d, 2.0);
    const auto minusOne = hn::Set(d, -1.0);
    const auto unit = hn::Set(d, 1.0);
    const auto zero = hn::Zero(d);
    const auto bias = hn::Set(du, std::uint64_t{1023});
    const auto ln2 = hn::Set(d, 0.693147180559945309417);

    using HalfVector = decltype(hn::Zero(dh));

    // One double vector of candidates up to the float part: the generator's outputs, the uniform
    // deviates, s and the accept test, and s = m * 4^-n with m in [0.5, 2), exactly (powers of two):
    // float keeps m - 1 to full relative precision where log s is tiny, and never sees the range of s,
    // which reaches far below float's. Returns whether any of them is doubtful.
    const auto drawHalf = [&](HalfVector& scaledU, HalfVector& scaledV, HalfVector& mMinusOne,
                              HalfVector& mantissaF, HalfVector& exponentLog, HalfVector& accepted)
    {
        const auto a = firstOutput;
        const auto b = mulModSmall(a, step);
        const auto c3 = mulModSmall(b, step);
        const auto c4 = mulModSmall(c3, step);
        firstOutput = mulMod(firstOutput, stride);

        const auto sumU = hn::Add(toDoubleLessOne(a), hn::Mul(toDoubleLessOne(b), rangeV));
        const auto sumV = hn::Add(toDoubleLessOne(c3), hn::Mul(toDoubleLessOne(c4), rangeV));

        const auto u = hn::Add(hn::Mul(two, hn::Mul(sumU, inverseRangeSquared)), minusOne);
        const auto v = hn::Add(hn::Mul(two, hn::Mul(sumV, inverseRangeSquared)), minusOne);
        const auto s = hn::Add(hn::Mul(u, u), hn::Mul(v, v));
        const auto rejected = hn::Or(hn::Gt(s, unit), hn::Eq(s, zero));
        const auto doubtful = hn::Or(hn::Lt(hn::Abs(hn::Sub(s, unit)), nearOne), hn::Lt(s, doubtNearZero));

        // Rejected lanes take s = 1, a factor of 0.
        const auto safe = hn::IfThenElse(rejected, unit, s);
        const auto n = hn::ShiftRight<1>(hn::Sub(bias, hn::ShiftRight<52>(hn::BitCast(du, safe))));
        const auto scale = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(n, bias))); // 2^n
        const auto mantissa = hn::Mul(safe, hn::Mul(scale, scale));

        scaledU = hn::DemoteTo(dh, hn::Mul(u, scale));
        scaledV = hn::DemoteTo(dh, hn::Mul(v, scale));
        mMinusOne = hn::DemoteTo(dh, hn::Sub(mantissa, unit));
        mantissaF = hn::DemoteTo(dh, mantissa);
        exponentLog = hn::DemoteTo(dh, hn::Mul(toDouble(hn::Add(n, n)), ln2));
        accepted = hn::DemoteTo(dh, hn::IfThenZeroElse(rejected, unit));
        return !hn::AllFalse(d, doubtful);
    };

    const auto minusTwoF = hn::Set(df, -2.0f);
    const bool unitScale = mean == 0.0 && standardDeviation == 1.0;
    const auto deviation = hn::Set(d, standardDeviation);
    const auto offset = hn::Set(d, mean);
    const auto scaled = [&](decltype(hn::Zero(dh)) x)
    {
        const auto wide = hn::PromoteTo(d, x);
        return unitScale ? wide : hn::Add(hn::Mul(wide, deviation), offset);
    };

    // The polar factor in float over two vectors of doubles' worth of candidates:
    // u * sqrt(-2 log s / s) = u 2^n * sqrt(-2 log s / m). The pairs then as the per-call code hands them
    // out: the unit deviate, times the deviation, plus the mean, in double.
    for (int c = 0; c < numCandidates; c += floatLanes)
    {
        HalfVector scaledU, scaledV, mMinusOne, mantissa, exponentLog, accepted;
        bool doubtful = drawHalf(scaledU, scaledV, mMinusOne, mantissa, exponentLog, accepted);
#if HWY_TARGET == HWY_SCALAR
        const auto logS = hn::Sub(hn::Log1p(df, mMinusOne), exponentLog);
        const auto factor = hn::Sqrt(hn::Div(hn::Mul(minusTwoF, logS), mantissa));
        const auto first = hn::Mul(scaledU, factor);
        const auto second = hn::Mul(scaledV, factor);
        hn::StoreU(accepted, df, out.accepted + c);
        hn::StoreInterleaved2(scaled(first), scaled(second), d, out.pairs + 2 * c);
#else
        HalfVector scaledU1, scaledV1, mMinusOne1, mantissa1, exponentLog1, accepted1;
        doubtful = drawHalf(scaledU1, scaledV1, mMinusOne1, mantissa1, exponentLog1, accepted1) || doubtful;
        const auto logS = hn::Sub(hn::Log1p(df, hn::Combine(df, mMinusOne1, mMinusOne)),
                                  hn::Combine(df, exponentLog1, exponentLog));
        const auto factor = hn::Sqrt(hn::Div(hn::Mul(minusTwoF, logS), hn::Combine(df, mantissa1, mantissa)));
        const auto first = hn::Mul(hn::Combine(df, scaledU1, scaledU), factor);
        const auto second = hn::Mul(hn::Combine(df, scaledV1, scaledV), factor);
        hn::StoreU(hn::Combine(df, accepted1, accepted), df, out.accepted + c);
        hn::StoreInterleaved2(scaled(hn::LowerHalf(dh, first)), scaled(hn::LowerHalf(dh, second)), d,
                              out.pairs + 2 * c);
        hn::StoreInterleaved2(scaled(hn::UpperHalf(dh, first)), scaled(hn::UpperHalf(dh, second)), d,
                              out.pairs + 2 * c + 2 * lanes);
#endif
        hn::StoreU(first, df, out.first + c);
        hn::StoreU(second, df, out.second + c);

        if (HWY_UNLIKELY(doubtful))
            for (int k = c; k < c + floatLanes; ++k)
                decideExactly(state, out, k, mean, standardDeviation);
    }
}

int Lanes()
{
#if HWY_TARGET == HWY_SCALAR
    return 1;
#else
    return static_cast<int>(hn::Lanes(hn::Twice<hn::Rebind<float, hn::ScalableTag<double>>>()));
#endif
}
} // namespace gaussianNoiseKernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace gaussianNoiseKernels
{
HWY_EXPORT(DrawCandidates);
HWY_EXPORT(Lanes);

void drawCandidates(std::uint32_t state, int numCandidates, double mean, double standardDeviation,
                    Candidates& out, double doubtNearOne) noexcept
{
    HWY_DYNAMIC_DISPATCH(DrawCandidates)(state, numCandidates, mean, standardDeviation, out, doubtNearOne);
}

int lanes() noexcept
{
    return HWY_DYNAMIC_DISPATCH(Lanes)();
}
} // namespace gaussianNoiseKernels
#endif
