// The stereo kernel is compiled once per instruction set: the file is included again for each.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "dsp/DiodeClipper.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "dsp/DiodeClipper.h"

#include <algorithm>
#include <cmath>
#include <utility>

#ifndef DRAVENHOLD_DIODE_CLIPPER_SHARED
#define DRAVENHOLD_DIODE_CLIPPER_SHARED
namespace clipper
{
// Far past the knee the exponential is below half the smallest double and rounds to exactly +0; returning
// that zero directly skips the library's slow underflow and error-reporting path.
inline double kneeExponential(double x) noexcept
{
    return x < -746.0 ? 0.0 : std::exp(x);
}

// Sample pairs the stereo kernel takes per call, and room for the widest vector of doubles.
constexpr int maxPairs = 256;
constexpr int maxDoubleLanes = 32;

// Pairs per stretch of the kernel's two overlapping recursions: a whole number of the widest vectors.
constexpr int stretch = 32;

/** What the stereo kernel reads and writes: the block's constants, and the state of both channels as
    pairs (channel 0, channel 1).
*/
struct StereoBlock
{
    double hpCoefficient, samplePeriod, junctionTimeConstant, kneeSharpness, seriesResistance, recoveryStart,
        driveGain, threshold, negativeThreshold, compensation;
    double hpInput[2], hpOutput[2], junction[2], recovery[2], previous[2];
};
} // namespace clipper
#endif

HWY_BEFORE_NAMESPACE();
namespace clipper::HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

/** Whether this target holds both channels in one register; the scalar one does not. */
bool HoldsPairs()
{
    return HWY_TARGET != HWY_SCALAR;
}

/** Channels 0 and 1 side by side: interleaved holds numSamples (at most maxPairs) pairs of samples and
    gets the outputs. Only the two recursions (coupling high-pass, junction smoothing) and an acting
    reverse recovery run pair by pair, in lanes 0 and 1 of one 128-bit register; the smoothing factor
    (two divisions and a square root per sample), the knee and the level compensation depend on
    nothing but their sample and run over the whole piece in vectors as wide as the target has. Every
    operation is the scalar one applied to each lane, in the same order, with the same operands in the
    same places (the order of min and max operands keeps the scalar result for NaN, too); only the
    exponential is taken lane by lane from the library call, and only for lanes past the knee.
*/
bool StereoKernel(StereoBlock& b, float* interleaved, int numSamples)
{
#if HWY_TARGET == HWY_SCALAR
    // One lane only: the caller runs the channels one after the other.
    (void)b;
    (void)interleaved;
    (void)numSamples;
    return false;
#else
    const hn::FixedTag<double, 2> d2;
    const hn::FixedTag<float, 2> df2;
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int lanes = static_cast<int>(hn::Lanes(d));
    if (numSamples <= 0)
        return true;

    const int count = 2 * numSamples;
    const int padded = (count + lanes - 1) / lanes * lanes;

    // The drive-scaled high-pass outputs, then the junction voltages; the smoothing factors, then the
    // shaped outputs. Rounded up to whole vectors, the padding zeros.
    HWY_ALIGN double first[2 * maxPairs + maxDoubleLanes];
    HWY_ALIGN double second[2 * maxPairs + maxDoubleLanes];

    for (int i = count; i < padded; ++i)
        first[i] = 0.0;

    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0);
    const auto hpCoefficient = hn::Set(d2, b.hpCoefficient);
    const auto driveGain = hn::Set(d2, b.driveGain);
    auto hpInput = hn::LoadU(d2, b.hpInput);
    auto hpOutput = hn::LoadU(d2, b.hpOutput);
    auto junction = hn::LoadU(d2, b.junction);

    const auto highPass = [&](int n)
    {
        const auto x = hn::PromoteTo(d2, hn::LoadU(df2, interleaved + 2 * n));
        const auto y = hn::Mul(hpCoefficient, hn::Sub(hn::Add(hpOutput, x), hpInput));
        hpInput = x;
        hpOutput = y;
        hn::Store(hn::Mul(driveGain, y), d2, first + 2 * n);
    };

    const auto smooth = [&](int n)
    {
        const auto v = hn::Load(d2, first + 2 * n);
        const auto g = hn::Load(d2, second + 2 * n);
        junction = hn::Add(junction, hn::Mul(g, hn::Sub(v, junction)));
        hn::Store(junction, d2, first + 2 * n);
    };

    const auto samplePeriod = hn::Set(d, b.samplePeriod);
    const auto junctionTimeConstant = hn::Set(d, b.junctionTimeConstant);
    const auto ten = hn::Set(d, 10.0);
    const auto sevenTenths = hn::Set(d, 0.7);
    const auto smallest = hn::Set(d, 0.001);

    // The smoothing factors of pairs [from, to), in whole vectors.
    const auto factors = [&](int from, int to)
    {
        for (int i = 2 * from; i < 2 * to; i += lanes)
        {
            const auto v = hn::Load(d, first + i);
            const auto limited = hn::Min(ten, hn::Abs(v)); // std::min (|v|, 10)
            const auto tau =
                hn::Div(junctionTimeConstant, hn::Sqrt(hn::Add(one, hn::Div(limited, sevenTenths))));
            const auto rawG = hn::Div(samplePeriod, hn::Add(tau, samplePeriod));
            hn::Store(hn::Min(one, hn::Max(smallest, rawG)), d, second + i); // std::clamp (g, 0.001, 1)
        }
    };

    // Both recursions wait on their own previous result every sample; running the junction of one
    // stretch beside the high-pass of the next lets the two chains overlap.
    const int firstEnd = std::min(stretch, numSamples);

    for (int n = 0; n < firstEnd; ++n)
        highPass(n);

    factors(0, firstEnd);

    for (int from = 0; from < numSamples; from += stretch)
    {
        const int to = std::min(from + stretch, numSamples);
        const int nextTo = std::min(to + stretch, numSamples);
        const int both = nextTo - to;
        int j = 0;

        for (; j < both; ++j)
        {
            smooth(from + j);
            highPass(to + j);
        }

        for (; from + j < to; ++j)
            smooth(from + j);

        if (both > 0)
            factors(to, nextTo);
    }

    hn::StoreU(hpInput, d2, b.hpInput);
    hn::StoreU(hpOutput, d2, b.hpOutput);
    hn::StoreU(junction, d2, b.junction);

    {
        const auto knee = hn::Set(d, b.kneeSharpness);
        const auto negativeKnee = hn::Neg(knee);
        const auto resistance = hn::Set(d, b.seriesResistance);
        const auto threshold = hn::Set(d, b.threshold);
        const auto negativeThreshold = hn::Set(d, b.negativeThreshold);
        const auto milli = hn::Set(d, 0.001);
        HWY_ALIGN double exponents[maxDoubleLanes];
        HWY_ALIGN double pastLanes[maxDoubleLanes];

        for (int i = 0; i < padded; i += lanes)
        {
            const auto s = hn::Load(d, first + i);
            const auto positive = hn::Gt(s, zero);
            const auto abovePositive = hn::And(positive, hn::Gt(s, threshold));
            const auto negated = hn::Neg(s);
            const auto belowNegative = hn::AndNot(positive, hn::Gt(negated, negativeThreshold));
            const auto past = hn::Or(abovePositive, belowNegative);
            auto out = s;

            if (!hn::AllFalse(d, past))
            {
                // o = s - vt on the positive side, -s - vn on the negative side.
                const auto o =
                    hn::IfThenElse(abovePositive, hn::Sub(s, threshold), hn::Sub(negated, negativeThreshold));

                hn::Store(hn::Mul(negativeKnee, o), d, exponents);
                hn::Store(hn::VecFromMask(d, past), d, pastLanes);

                for (int lane = 0; lane < lanes; ++lane)
                    exponents[lane] = pastLanes[lane] != 0.0 ? kneeExponential(exponents[lane]) : 0.0;

                const auto bend = hn::Div(hn::Sub(one, hn::Load(d, exponents)), knee);
                const auto tail = hn::Mul(hn::Mul(resistance, o), milli);
                const auto base = hn::IfThenElse(abovePositive, threshold, negativeThreshold);
                const auto magnitude = hn::Add(hn::Add(base, bend), tail);
                const auto shaped = hn::IfThenElse(abovePositive, magnitude, hn::Neg(magnitude));
                out = hn::IfThenElse(past, shaped, out);
            }

            hn::Store(out, d, second + i);
        }
    }

    // Reverse recovery acts only above a tenth. When neither the stored levels nor a fresh start reach
    // that, it changes no sample: the outputs are the compensated shapes, and the stored level is the
    // starting one after any positive-to-negative swing, else it stays.
    const bool mayAct = b.recoveryStart > 0.1 || b.recovery[0] > 0.1 || b.recovery[1] > 0.1;

    if (!mayAct)
    {
        const auto compensation = hn::Set(d, b.compensation);

        for (int i = 0; i + lanes <= count; i += lanes)
            hn::StoreU(hn::DemoteTo(df, hn::Mul(hn::Load(d, second + i), compensation)), df, interleaved + i);

        for (int i = count / lanes * lanes; i < count; ++i)
            interleaved[i] = static_cast<float>(second[i] * b.compensation);

        for (int ch = 0; ch < 2; ++ch)
        {
            // Branch-free: the swings are unpredictable.
            bool swing = b.previous[ch] > 0.0 && second[ch] < 0.0;

            for (int n = 1; n < numSamples; ++n)
                swing |= (interleaved[2 * n - 2 + ch] > 0.0f) & (second[2 * n + ch] < 0.0);

            if (swing)
                b.recovery[ch] = b.recoveryStart;

            b.previous[ch] = static_cast<double>(interleaved[2 * numSamples - 2 + ch]);
        }

        return true;
    }

    const auto recoveryStart = hn::Set(d2, b.recoveryStart);
    const auto compensation = hn::Set(d2, b.compensation);
    const auto zero2 = hn::Zero(d2);
    const auto one2 = hn::Set(d2, 1.0);
    auto recovery = hn::LoadU(d2, b.recovery);
    auto previous = hn::LoadU(d2, b.previous);

    for (int n = 0; n < numSamples; ++n)
    {
        auto out = hn::Load(d2, second + 2 * n);
        const auto swing = hn::And(hn::Gt(previous, zero2), hn::Lt(out, zero2));
        const auto level = hn::IfThenElse(swing, recoveryStart, recovery);
        const auto acting = hn::Gt(level, hn::Set(d2, 0.1));

        if (!hn::AllFalse(d2, acting))
        {
            const auto overshoot = hn::Mul(hn::Mul(previous, hn::Set(d2, 0.015)), hn::Min(one2, level));
            out = hn::IfThenElse(acting, hn::Add(out, overshoot), out);
        }

        recovery = hn::IfThenElse(acting, hn::Mul(hn::Set(d2, 0.7), level), level);

        const auto result = hn::DemoteTo(df2, hn::Mul(out, compensation));
        previous = hn::PromoteTo(d2, result);
        hn::StoreU(result, df2, interleaved + 2 * n);
    }

    hn::StoreU(recovery, d2, b.recovery);
    hn::StoreU(previous, d2, b.previous);
    return true;
#endif
}
} // namespace clipper::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace clipper
{
HWY_EXPORT(HoldsPairs);
HWY_EXPORT(StereoKernel);

// The kernels are called from here: compiled for one instruction set only, the dispatch names them
// relative to this namespace.
template <typename... Args>
auto holdsPairs(Args&&... args)
{
    return HWY_DYNAMIC_DISPATCH(HoldsPairs)(std::forward<Args>(args)...);
}
template <typename... Args>
auto stereoKernel(Args&&... args)
{
    return HWY_DYNAMIC_DISPATCH(StereoKernel)(std::forward<Args>(args)...);
}
} // namespace clipper

#if defined(__GNUC__)
#define DRAVENHOLD_FORCE_INLINE inline __attribute__((always_inline))
#else
#define DRAVENHOLD_FORCE_INLINE inline
#endif

void DiodeClipper::prepare(int numChannels, double newSampleRate)
{
    sampleRate = newSampleRate;

    const auto size = static_cast<std::size_t>(std::max(numChannels, 0));
    lastOutput.assign(size, 0.0f);
    hpInputState.assign(size, 0.0);
    hpOutputState.assign(size, 0.0);
    junctionState.assign(size, 0.0);
    recoveryState.assign(size, 0.0);

    double c = couplingTimeConstant / (1.0 / newSampleRate + couplingTimeConstant);

    if (!std::isfinite(c))
        c = 1.0;

    hpCoefficient = std::clamp(c, 1.0e-9, 0.999999999);
    cacheValid = false;
}

void DiodeClipper::reset() noexcept
{
    std::fill(lastOutput.begin(), lastOutput.end(), 0.0f);
    std::fill(hpInputState.begin(), hpInputState.end(), 0.0);
    std::fill(hpOutputState.begin(), hpOutputState.end(), 0.0);
    std::fill(junctionState.begin(), junctionState.end(), 0.0);
    std::fill(recoveryState.begin(), recoveryState.end(), 0.0);
}

using clipper::kneeExponential;

// Built as position-independent code, a member function may be replaced at load time, so the compiler
// does not inline it even within this file: the per-sample call's cache check is forced inline.
DRAVENHOLD_FORCE_INLINE const DiodeClipper::Constants& DiodeClipper::constantsFor(float drive, DiodeType type,
                                                                                  float temperatureC) noexcept
{
    if (cacheValid && drive == cachedDrive && temperatureC == cachedTemperature &&
        indexOf(type) == cachedType)
        return cached;

    updateConstants(drive, type, temperatureC);
    return cached;
}

void DiodeClipper::updateConstants(float drive, DiodeType type, float temperatureC) noexcept
{
    const auto index = indexOf(type);
    const DiodeParams& p = diodeParams[index];
    const double fs = sampleRate;
    const double d = static_cast<double>(drive);

    cached.hpCoefficient = hpCoefficient;
    cached.samplePeriod = 1.0 / fs;
    cached.junctionTimeConstant = p.seriesResistance * p.junctionCapacitance;
    cached.kneeSharpness = p.kneeSharpness;
    cached.seriesResistance = p.seriesResistance;
    cached.recoveryStart = p.recoveryTime * fs * 0.5;
    cached.driveGain = 1.0 + 3.0 * d;

    // The floor applies before the drive factor.
    cached.threshold =
        std::max(p.forwardVoltage + p.tempCoefficient * (static_cast<double>(temperatureC) - 25.0), 0.05) *
        (1.3 + 0.7 * d);
    cached.negativeThreshold = p.negativeRatio * cached.threshold;
    cached.compensation = 1.0 / (1.0 + 0.8 * d);

    cachedDrive = drive;
    cachedTemperature = temperatureC;
    cachedType = index;
    cacheValid = true;
}

inline float DiodeClipper::processSample(const Constants& c, ChannelState& state, double x,
                                         bool highPass) noexcept
{
    if (highPass)
    {
        const double y = c.hpCoefficient * (state.hpOutput + x - state.hpInput);
        state.hpInput = x;
        state.hpOutput = y;
        x = y;
    }

    const double v = c.driveGain * x;

    // Junction capacitance charges faster at higher levels.
    const double tau = c.junctionTimeConstant / std::sqrt(1.0 + std::min(std::abs(v), 10.0) / 0.7);
    const double g = std::clamp(c.samplePeriod / (tau + c.samplePeriod), 0.001, 1.0);
    const double s = state.junction + g * (v - state.junction);
    state.junction = s;

    const double k = c.kneeSharpness;
    const double r = c.seriesResistance;
    double out = s;

    if (s > 0.0)
    {
        if (s > c.threshold)
        {
            const double o = s - c.threshold;
            out = c.threshold + (1.0 - kneeExponential(-k * o)) / k + r * o * 0.001;
        }
    }
    else
    {
        const double vn = c.negativeThreshold;

        if (-s > vn)
        {
            const double o = -s - vn;
            out = -(vn + (1.0 - kneeExponential(-k * o)) / k + r * o * 0.001);
        }
    }

    // Reverse recovery: a positive-to-negative swing leaves a decaying overshoot.
    const float previous = state.previousOutput;
    double level;

    if (previous > 0.0f && out < 0.0)
    {
        level = c.recoveryStart;
        state.recovery = level;
    }
    else
    {
        level = state.recovery;
    }

    if (level > 0.1)
    {
        out = out + static_cast<double>(previous) * 0.015 * std::min(level, 1.0);
        state.recovery = 0.7 * level;
    }

    const auto result = static_cast<float>(out * c.compensation);
    state.previousOutput = result;
    return result;
}

float DiodeClipper::processWithParams(int channel, float input, float drive, int, DiodeType type,
                                      float temperatureC) noexcept
{
    const int numChannels = static_cast<int>(junctionState.size());

    // Not prepared: there is no state to run on.
    if (numChannels == 0)
        return input;

    const Constants& c = constantsFor(drive, type, temperatureC);
    const bool inRange = channel >= 0 && channel < numChannels;

    // A channel outside the range skips the high-pass and is not remembered, but smooths and recovers in the
    // nearest slot.
    const auto i = static_cast<std::size_t>(channel < 0 ? 0 : std::min(channel, numChannels - 1));
    const auto ch = inRange ? static_cast<std::size_t>(channel) : i;

    ChannelState state{hpInputState[ch], hpOutputState[ch], junctionState[i], recoveryState[i],
                       lastOutput[ch]};
    const float result = processSample(c, state, static_cast<double>(input), inRange);

    junctionState[i] = state.junction;
    recoveryState[i] = state.recovery;

    if (inRange)
    {
        hpInputState[ch] = state.hpInput;
        hpOutputState[ch] = state.hpOutput;
        lastOutput[ch] = result;
    }

    return result;
}

void DiodeClipper::processBlock(int channel, float* samples, int numSamples, float drive, DiodeType type,
                                float temperatureC) noexcept
{
    const int numChannels = static_cast<int>(junctionState.size());

    if (samples == nullptr || numSamples <= 0 || numChannels == 0)
        return;

    // The fallbacks of a channel outside the range are the per-sample call's business.
    if (channel < 0 || channel >= numChannels)
    {
        for (int n = 0; n < numSamples; ++n)
            samples[n] = processWithParams(channel, samples[n], drive, 0, type, temperatureC);

        return;
    }

    const Constants c = constantsFor(drive, type, temperatureC);
    const auto ch = static_cast<std::size_t>(channel);
    ChannelState state{hpInputState[ch], hpOutputState[ch], junctionState[ch], recoveryState[ch],
                       lastOutput[ch]};

    for (int n = 0; n < numSamples; ++n)
        samples[n] = processSample(c, state, static_cast<double>(samples[n]), true);

    hpInputState[ch] = state.hpInput;
    hpOutputState[ch] = state.hpOutput;
    junctionState[ch] = state.junction;
    recoveryState[ch] = state.recovery;
    lastOutput[ch] = state.previousOutput;
}

void DiodeClipper::processStereo(float* channel0, float* channel1, int numSamples, float drive,
                                 DiodeType type, float temperatureC) noexcept
{
    if (channel0 == nullptr || channel1 == nullptr || numSamples <= 0 || junctionState.size() < 2 ||
        !clipper::holdsPairs())
    {
        processBlock(0, channel0, numSamples, drive, type, temperatureC);
        processBlock(1, channel1, numSamples, drive, type, temperatureC);
        return;
    }

    const Constants& c = constantsFor(drive, type, temperatureC);
    clipper::StereoBlock block{c.hpCoefficient,
                               c.samplePeriod,
                               c.junctionTimeConstant,
                               c.kneeSharpness,
                               c.seriesResistance,
                               c.recoveryStart,
                               c.driveGain,
                               c.threshold,
                               c.negativeThreshold,
                               c.compensation,
                               {hpInputState[0], hpInputState[1]},
                               {hpOutputState[0], hpOutputState[1]},
                               {junctionState[0], junctionState[1]},
                               {recoveryState[0], recoveryState[1]},
                               {static_cast<double>(lastOutput[0]), static_cast<double>(lastOutput[1])}};

    // The samples as left and right pairs, a piece at a time.
    constexpr int piece = clipper::maxPairs;
    float interleaved[2 * piece];

    for (int start = 0; start < numSamples; start += piece)
    {
        const int n = std::min(piece, numSamples - start);

        for (int i = 0; i < n; ++i)
        {
            interleaved[2 * i] = channel0[start + i];
            interleaved[2 * i + 1] = channel1[start + i];
        }

        clipper::stereoKernel(block, interleaved, n);

        for (int i = 0; i < n; ++i)
        {
            channel0[start + i] = interleaved[2 * i];
            channel1[start + i] = interleaved[2 * i + 1];
        }
    }

    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        hpInputState[ch] = block.hpInput[ch];
        hpOutputState[ch] = block.hpOutput[ch];
        junctionState[ch] = block.junction[ch];
        recoveryState[ch] = block.recovery[ch];
        lastOutput[ch] = static_cast<float>(block.previous[ch]);
    }
}
#endif
