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
    const auto minusTwo = hn::Set(d, -2.0);
    const auto unit = hn::Set(d, 1.0);
    const auto zero = hn::Zero(d);

    // The uniform deviate of two outputs, step for step as the scalar code.
    const auto uniform = [&](decltype(hn::Zero(du)) a, decltype(hn::Zero(du)) b)
    {
        auto sum = toDouble(hn::Sub(a, one));
        sum = hn::Add(sum, hn::Mul(toDouble(hn::Sub(b, one)), rangeV));
        return hn::Add(hn::Mul(two, hn::Div(sum, rangeSquared)), minusOne);
    };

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

        // Rejected lanes take s = 1, keeping the logarithm away from 0 and from NaN.
        const auto safe = hn::IfThenElse(accepted, s, unit);
        const auto factor = hn::Sqrt(hn::Div(hn::Mul(minusTwo, hn::Log(d, safe)), safe));

        hn::StoreU(hn::Mul(u, factor), d, out.first + c);
        hn::StoreU(hn::Mul(v, factor), d, out.second + c);
        hn::StoreU(hn::IfThenElseZero(accepted, unit), d, out.accepted + c);
    }
}

int Lanes()
{
    return static_cast<int>(hn::Lanes(hn::ScalableTag<double>()));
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
