// The stereo kernel is compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "chain/PowerSupplySag.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "chain/PowerSupplySag.h"

#include <algorithm>
#include <cmath>
#include <utility>

#ifndef DRAVENHOLD_POWER_SUPPLY_SAG_SHARED
#define DRAVENHOLD_POWER_SUPPLY_SAG_SHARED
namespace sag
{
// Sample pairs per kernel call, room for the widest vector of doubles, and pairs per stretch of the
// two overlapping recursions (a whole number of the widest vectors).
constexpr int maxPairs = 256;
constexpr int maxDoubleLanes = 32;
constexpr int stretch = 32;

/** What the stereo kernel reads and writes: the block's constants, and both channels' states as pairs. */
struct StereoRun
{
    double attackFactor, releaseFactor, settlingRate, idleCurrent, currentSpan, sourceResistance, depth;
    double envelope[2], level[2];
};
} // namespace sag
#endif

HWY_BEFORE_NAMESPACE();
namespace sag::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** Channels 0 and 1 side by side: levels holds numSamples (at most maxPairs) pairs of signal samples,
    scales gets the pairs of supply scales. The envelope and the supply level recurse pair by pair in one
    128-bit register; the load current, the target level and the scale depend on nothing but their
    sample and run over the whole piece in vectors as wide as the target has. Every operation is the
    scalar one applied to each lane, in the same order and with the operands in the same places (clamp,
    min and max as the standard library orders them, so NaN fares the same). Returns false on the
    scalar target, whose one lane holds no pair.
*/
bool StereoKernel(StereoRun& r, const float* levels, float* scales, int numSamples)
{
#if HWY_TARGET == HWY_SCALAR
    (void)r;
    (void)levels;
    (void)scales;
    (void)numSamples;
    return false;
#else
    if (numSamples <= 0)
        return true;

    const hn::FixedTag<double, 2> d2;
    const hn::FixedTag<float, 2> df2;
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int lanes = static_cast<int>(hn::Lanes(d));
    const int count = 2 * numSamples;
    const int padded = (count + lanes - 1) / lanes * lanes;

    // The envelopes, then the supply levels; the target levels.
    HWY_ALIGN double first[2 * maxPairs + maxDoubleLanes];
    HWY_ALIGN double second[2 * maxPairs + maxDoubleLanes];

    for (int i = count; i < padded; ++i)
        first[i] = 0.0;

    const auto attack = hn::Set(d2, r.attackFactor);
    const auto release = hn::Set(d2, r.releaseFactor);
    const auto rate = hn::Set(d2, r.settlingRate);
    auto envelope = hn::LoadU(d2, r.envelope);
    auto level = hn::LoadU(d2, r.level);

    const auto follow = [&](int n)
    {
        const auto x = hn::Abs(hn::PromoteTo(d2, hn::LoadU(df2, levels + 2 * n)));
        const auto e = envelope;
        const auto factor = hn::IfThenElse(hn::Gt(x, e), attack, release);
        envelope = hn::Add(e, hn::Mul(hn::Sub(x, e), factor));
        hn::Store(envelope, d2, first + 2 * n);
    };

    const auto settle = [&](int n)
    {
        const auto target = hn::Load(d2, second + 2 * n);
        level = hn::Add(level, hn::Mul(hn::Sub(target, level), rate));
        hn::Store(level, d2, first + 2 * n);
    };

    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0);

    // std::clamp (v, 0, 1).
    const auto unitClamp = [&](decltype(zero) v)
    { return hn::IfThenElse(hn::Lt(v, zero), zero, hn::IfThenElse(hn::Lt(one, v), one, v)); };

    const auto idle = hn::Set(d, r.idleCurrent);
    const auto span = hn::Set(d, r.currentSpan);
    const auto resistance = hn::Set(d, r.sourceResistance);
    const auto milli = hn::Set(d, 0.001);
    const auto divisor = hn::Set(d, 450.0);

    // The target levels of pairs [from, to), in whole vectors.
    const auto targets = [&](int from, int to)
    {
        for (int i = 2 * from; i < 2 * to; i += lanes)
        {
            const auto loadAmount = unitClamp(hn::Load(d, first + i));
            const auto current = hn::Add(idle, hn::Mul(span, loadAmount));
            const auto t = hn::Sub(one, hn::Div(hn::Mul(hn::Mul(resistance, current), milli), divisor));
            hn::Store(hn::IfThenElse(hn::Lt(t, zero), zero, t), d, second + i); // std::max (t, 0)
        }
    };

    // Each recursion waits on its own previous result every sample; running the supply level of one
    // stretch beside the envelope of the next lets the two chains overlap.
    const int firstEnd = std::min(stretch, numSamples);

    for (int n = 0; n < firstEnd; ++n)
        follow(n);

    targets(0, firstEnd);

    for (int from = 0; from < numSamples; from += stretch)
    {
        const int to = std::min(from + stretch, numSamples);
        const int nextTo = std::min(to + stretch, numSamples);
        const int both = nextTo - to;
        int j = 0;

        for (; j < both; ++j)
        {
            settle(from + j);
            follow(to + j);
        }

        for (; from + j < to; ++j)
            settle(from + j);

        if (both > 0)
            targets(to, nextTo);
    }

    hn::StoreU(envelope, d2, r.envelope);
    hn::StoreU(level, d2, r.level);

    const auto depth = hn::Set(d, r.depth);
    const auto floor = hn::Set(df, PowerSupplySag::minimumScale);

    for (int i = 0; i < padded; i += lanes)
    {
        const auto v = unitClamp(hn::Sub(one, hn::Mul(depth, hn::Sub(one, hn::Load(d, first + i)))));
        const auto narrow = hn::DemoteTo(df, v);
        const auto scale = hn::IfThenElse(hn::Lt(narrow, floor), floor, narrow); // std::max (v, floor)

        if (i + lanes <= count)
        {
            hn::StoreU(scale, df, scales + i);
        }
        else
        {
            HWY_ALIGN float tail[maxDoubleLanes];
            hn::Store(scale, df, tail);
            std::copy(tail, tail + (count - i), scales + i);
        }
    }

    return true;
#endif
}
} // namespace sag::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace sag
{
HWY_EXPORT(StereoKernel);

// The kernels are called from here: compiled for one instruction set only, the dispatch names them
// relative to this namespace.
template <typename... Args>
auto stereoKernel(Args&&... args)
{
    return HWY_DYNAMIC_DISPATCH(StereoKernel)(std::forward<Args>(args)...);
}
} // namespace sag

#if defined(__GNUC__)
#define DRAVENHOLD_FORCE_INLINE inline __attribute__((always_inline))
#else
#define DRAVENHOLD_FORCE_INLINE inline
#endif

SupplyProfile SupplyProfile::atVoltage(double volts) noexcept
{
    const auto low = nineVolt();
    const auto high = eighteenVolt();
    volts = std::clamp(volts, lowestVolts, highestVolts);
    if (volts == 9.0)
        return low;
    if (volts == highestVolts)
        return high;

    if (volts > 9.0)
    {
        // Between the two supplies the depth falls from the 9 V supply's full effect (its 1.5 acts as 1)
        // to 0.35, while the voltage drop under load (source resistance times current) moves by only a
        // few per cent. Resistance and currents move geometrically, so that the drop changes far more
        // slowly than the depth and the sag shrinks steadily as the voltage rises; times and reservoir
        // move linearly.
        const double s = (volts - 9.0) / 9.0;
        const auto linear = [s](double a, double b) { return a + (b - a) * s; };
        const auto geometric = [s](double a, double b) { return a * std::pow(b / a, s); };
        return {static_cast<float>(linear(1.0, high.sagDepth)),
                linear(low.attackMs, high.attackMs),
                linear(low.releaseMs, high.releaseMs),
                geometric(low.idleCurrentMa, high.idleCurrentMa),
                geometric(low.peakCurrentMa, high.peakCurrentMa),
                geometric(low.sourceResistance, high.sourceResistance),
                linear(low.reservoirCapacitance, high.reservoirCapacitance),
                static_cast<float>(linear(low.rippleDepth, high.rippleDepth))};
    }

    // Below 9 V a starved supply: the source resistance rises to forty times the 9 V value at 3 V (a
    // battery near its end) and the reservoir halves, so the same load pulls the supply far further down,
    // more slowly to recover: the pedal blooms and pumps with the playing. At 3 V and full load the supply
    // scale falls to about 0.46, well above the stage's floor.
    const double w = (9.0 - volts) / (9.0 - lowestVolts);
    auto starved = low;
    starved.sourceResistance = low.sourceResistance * (1.0 + 39.0 * w);
    starved.reservoirCapacitance = low.reservoirCapacitance * (1.0 - 0.5 * w);
    return starved;
}

void PowerSupplySag::prepare(double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;

    const auto size = static_cast<std::size_t>(std::max(numChannels, 0));
    envelope.assign(size, 0.0);
    sagLevel.assign(size, 1.0);
    ripplePhase = 0.0;
    rippleSine = std::sin(ripplePhase);
    factors.valid = false;
}

void PowerSupplySag::updateFactors(const SupplyProfile& profile) noexcept
{
    factors.attackMs = profile.attackMs;
    factors.releaseMs = profile.releaseMs;
    factors.sourceResistance = profile.sourceResistance;
    factors.reservoirCapacitance = profile.reservoirCapacitance;

    factors.attackFactor = 1.0 - std::exp(-1.0 / (profile.attackMs * sampleRate * 0.001));
    factors.releaseFactor = 1.0 - std::exp(-1.0 / (profile.releaseMs * sampleRate * 0.001));

    const double tau = profile.sourceResistance * profile.reservoirCapacitance;
    factors.settlingRate = tau > 1.0e-9 ? 1.0 - std::exp(-1.0 / (tau * sampleRate)) : 1.0;

    factors.valid = true;
}

// Built as position-independent code, a public member may be replaced at load time, so the compiler
// does not inline it even within this file; the shared step is a forced-inline helper instead.
DRAVENHOLD_FORCE_INLINE float PowerSupplySag::step(double& envelopeState, double& sagState, double level,
                                                   const SupplyProfile& profile) const noexcept
{
    const double e = envelopeState;
    const double factor = level > e ? factors.attackFactor : factors.releaseFactor;
    envelopeState = e + (level - e) * factor;

    const double loadAmount = std::clamp(envelopeState, 0.0, 1.0);
    const double rate = factors.settlingRate;

    const double current =
        profile.idleCurrentMa + (profile.peakCurrentMa - profile.idleCurrentMa) * loadAmount;
    const double target = std::max(1.0 - profile.sourceResistance * current * 0.001 / 450.0, 0.0);

    sagState = sagState + (target - sagState) * rate;

    const double depth = static_cast<double>(std::min(profile.sagDepth, 1.0f));
    double v = 1.0 - depth * (1.0 - sagState);

    // The ripple term is +0 or -0 while its phase stands at 0, which the clamp below makes no difference of.
    if (rippleSine != 0.0)
        v += (0.3 + 0.7 * loadAmount) * static_cast<double>(profile.rippleDepth) * rippleSine;

    v = std::clamp(v, 0.0, 1.0);

    return std::max(static_cast<float>(v), minimumScale);
}

float PowerSupplySag::process(int channel, double level, const SupplyProfile& profile)
{
    // Not prepared: an unloaded supply.
    if (envelope.empty())
        return 1.0f;

    const auto last = static_cast<int>(envelope.size()) - 1;
    const auto k = static_cast<std::size_t>(std::clamp(channel, 0, last));

    if (!factors.matches(profile))
        updateFactors(profile);

    return step(envelope[k], sagLevel[k], level, profile);
}

void PowerSupplySag::processBlock(int channel, const float* samples, float* scales, int numSamples,
                                  const SupplyProfile& profile)
{
    if (envelope.empty())
    {
        std::fill(scales, scales + std::max(numSamples, 0), 1.0f);
        return;
    }

    const auto last = static_cast<int>(envelope.size()) - 1;
    const auto k = static_cast<std::size_t>(std::clamp(channel, 0, last));

    if (!factors.matches(profile))
        updateFactors(profile);

    double envelopeState = envelope[k];
    double sagState = sagLevel[k];

    for (int i = 0; i < numSamples; ++i)
        scales[i] = step(envelopeState, sagState, std::abs(samples[i]), profile);

    envelope[k] = envelopeState;
    sagLevel[k] = sagState;
}

void PowerSupplySag::processStereo(const float* left, const float* right, float* leftScales,
                                   float* rightScales, int numSamples, const SupplyProfile& profile)
{
    if (envelope.size() < 2)
    {
        processBlock(0, left, leftScales, numSamples, profile);
        processBlock(1, right, rightScales, numSamples, profile);
        return;
    }

    if (!factors.matches(profile))
        updateFactors(profile);

    sag::StereoRun run{factors.attackFactor,
                       factors.releaseFactor,
                       factors.settlingRate,
                       profile.idleCurrentMa,
                       profile.peakCurrentMa - profile.idleCurrentMa,
                       profile.sourceResistance,
                       static_cast<double>(std::min(profile.sagDepth, 1.0f)),
                       {envelope[0], envelope[1]},
                       {sagLevel[0], sagLevel[1]}};

    float levels[2 * sag::maxPairs];
    float scales[2 * sag::maxPairs];

    for (int start = 0; start < numSamples; start += sag::maxPairs)
    {
        const int n = std::min(sag::maxPairs, numSamples - start);

        for (int i = 0; i < n; ++i)
        {
            levels[2 * i] = left[start + i];
            levels[2 * i + 1] = right[start + i];
        }

        // With the ripple phase off 0 every sample has a term of its own: the plain loop serves.
        if (rippleSine != 0.0 || !sag::stereoKernel(run, levels, scales, n))
        {
            for (int i = 0; i < n; ++i)
            {
                scales[2 * i] = step(run.envelope[0], run.level[0], std::abs(levels[2 * i]), profile);
                scales[2 * i + 1] = step(run.envelope[1], run.level[1], std::abs(levels[2 * i + 1]), profile);
            }
        }

        for (int i = 0; i < n; ++i)
        {
            leftScales[start + i] = scales[2 * i];
            rightScales[start + i] = scales[2 * i + 1];
        }
    }

    envelope[0] = run.envelope[0];
    sagLevel[0] = run.level[0];
    envelope[1] = run.envelope[1];
    sagLevel[1] = run.level[1];
}
#endif
