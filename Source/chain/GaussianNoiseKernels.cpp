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

void DrawCandidates(std::uint32_t state, int numCandidates, Candidates& out)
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
#else
    // x * y mod m for x, y below 2^31: the product fits 62 bits, and 2^31 is 1 modulo m, so adding the
    // high bits to the low ones three times leaves the remainder (never 0, nor m, as m is prime).
    const hn::Repartition<std::uint32_t, decltype(du)> du32;
    const auto modulus = hn::Set(du, m);
    const auto mulMod = [&](decltype(hn::Zero(du)) x, decltype(hn::Zero(du)) y)
    {
        auto p = hn::MulEven(hn::BitCast(du32, x), hn::BitCast(du32, y));
        p = hn::Add(hn::And(p, modulus), hn::ShiftRight<31>(p));
        p = hn::Add(hn::And(p, modulus), hn::ShiftRight<31>(p));
        return hn::Add(hn::And(p, modulus), hn::ShiftRight<31>(p));
    };
#endif

    // Values below 2^31 as doubles, exactly: their bits under the exponent of 2^52.
    const auto twoTo52 = hn::Set(d, 4503599627370496.0);
    const auto toDouble = [&](decltype(hn::Zero(du)) x)
    { return hn::Sub(hn::BitCast(d, hn::Or(x, hn::BitCast(du, twoTo52))), twoTo52); };

    // Lane k starts at state * multiplier^(4k + 1).
    auto firstOutput =
        mulMod(hn::Set(du, std::uint64_t{state}), hn::LoadU(du, MinimalStandardGenerator::pairStarts.data()));
    const auto step = hn::Set(du, std::uint64_t{MinimalStandardGenerator::multiplier});
    const auto stride =
        hn::Set(du, MinimalStandardGenerator::jump(1u, static_cast<std::uint64_t>(4 * lanes)));
    const auto one = hn::Set(du, std::uint64_t{1});

    constexpr double range =
        static_cast<double>(MinimalStandardGenerator::maxValue - MinimalStandardGenerator::minValue) + 1.0;
    const auto rangeV = hn::Set(d, range);
    const auto rangeSquared = hn::Set(d, range * range);
    const auto two = hn::Set(d, 2.0);
    const auto minusOne = hn::Set(d, -1.0);
    const auto unit = hn::Set(d, 1.0);
    const auto zero = hn::Zero(d);

    // The uniform deviate of two outputs, step for step as the scalar code.
    const auto uniform = [&](decltype(hn::Zero(du)) a, decltype(hn::Zero(du)) b)
    {
        auto sum = toDouble(hn::Sub(a, one));
        sum = hn::Add(sum, hn::Mul(toDouble(hn::Sub(b, one)), rangeV));
        return hn::Add(hn::Mul(two, hn::Div(sum, rangeSquared)), minusOne);
    };

    const hn::Rebind<float, decltype(d)> dHalf; // a float per double lane
    const auto bias = hn::Set(du, std::uint64_t{1023});
    const auto ln2 = hn::Set(d, 0.693147180559945309417);

    // The double part: everything the accept test depends on.
    for (int c = 0; c < numCandidates; c += lanes)
    {
        const auto a = firstOutput;
        const auto b = mulMod(a, step);
        const auto c3 = mulMod(b, step);
        const auto c4 = mulMod(c3, step);
        firstOutput = mulMod(firstOutput, stride);

        const auto u = uniform(a, b);
        const auto v = uniform(c3, c4);
        const auto s = hn::Add(hn::Mul(u, u), hn::Mul(v, v));
        const auto accepted = hn::Not(hn::Or(hn::Gt(s, unit), hn::Eq(s, zero)));

        // Rejected lanes take s = 1, a factor of 0. s = m * 4^-n with m in [0.5, 2), exactly (powers of
        // two): float keeps m - 1 to full relative precision where log s is tiny, and never sees the
        // range of s, which reaches far below float's.
        const auto safe = hn::IfThenElse(accepted, s, unit);
        const auto n = hn::ShiftRight<1>(hn::Sub(bias, hn::ShiftRight<52>(hn::BitCast(du, safe))));
        const auto scale = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(n, bias))); // 2^n
        const auto m = hn::Mul(safe, hn::Mul(scale, scale));

        hn::StoreU(hn::DemoteTo(dHalf, hn::Mul(u, scale)), dHalf, out.scaledU + c);
        hn::StoreU(hn::DemoteTo(dHalf, hn::Mul(v, scale)), dHalf, out.scaledV + c);
        hn::StoreU(hn::DemoteTo(dHalf, hn::Sub(m, unit)), dHalf, out.mMinusOne + c);
        hn::StoreU(hn::DemoteTo(dHalf, m), dHalf, out.m + c);
        hn::StoreU(hn::DemoteTo(dHalf, hn::Mul(toDouble(hn::Add(n, n)), ln2)), dHalf, out.exponentLog + c);
        hn::StoreU(hn::DemoteTo(dHalf, hn::IfThenElseZero(accepted, unit)), dHalf, out.accepted + c);
    }

    // The polar factor in float, twice the lanes: u * sqrt(-2 log s / s) = u 2^n * sqrt(-2 log s / m).
    const hn::ScalableTag<float> df;
    const auto minusTwoF = hn::Set(df, -2.0f);

    for (int c = 0; c < numCandidates; c += static_cast<int>(hn::Lanes(df)))
    {
        const auto logS =
            hn::Sub(hn::Log1p(df, hn::LoadU(df, out.mMinusOne + c)), hn::LoadU(df, out.exponentLog + c));
        const auto factor = hn::Sqrt(hn::Div(hn::Mul(minusTwoF, logS), hn::LoadU(df, out.m + c)));

        hn::StoreU(hn::Mul(hn::LoadU(df, out.scaledU + c), factor), df, out.first + c);
        hn::StoreU(hn::Mul(hn::LoadU(df, out.scaledV + c), factor), df, out.second + c);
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

void drawCandidates(std::uint32_t state, int numCandidates, Candidates& out) noexcept
{
    HWY_DYNAMIC_DISPATCH(DrawCandidates)(state, numCandidates, out);
}

int lanes() noexcept
{
    return HWY_DYNAMIC_DISPATCH(Lanes)();
}
} // namespace gaussianNoiseKernels
#endif
