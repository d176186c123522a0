#include "dsp/DiodeClipper.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__)
#define DRAVENHOLD_FORCE_INLINE inline __attribute__((always_inline))
#else
#define DRAVENHOLD_FORCE_INLINE inline
#endif

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DRAVENHOLD_CLIPPER_SSE2 1
#else
#define DRAVENHOLD_CLIPPER_SSE2 0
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

namespace
{
// Far past the knee the exponential is below half the smallest double and rounds to exactly +0; returning
// that zero directly skips the library's slow underflow and error-reporting path.
inline double kneeExponential(double x) noexcept
{
    return x < -746.0 ? 0.0 : std::exp(x);
}
} // namespace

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
#if DRAVENHOLD_CLIPPER_SSE2
    if (channel0 == nullptr || channel1 == nullptr || numSamples <= 0 || junctionState.size() < 2)
#endif
    {
        processBlock(0, channel0, numSamples, drive, type, temperatureC);
        processBlock(1, channel1, numSamples, drive, type, temperatureC);
        return;
    }

#if DRAVENHOLD_CLIPPER_SSE2
    // Lane 0 is channel 0, lane 1 channel 1. Every operation below is the scalar one of processSample()
    // applied to each lane, in the same order, with the same operands in the same places (the order of
    // min and max operands keeps the scalar result for NaN, too). Only the exponential has no exact
    // vector form: it is taken lane by lane from the same library call, and only for lanes past the knee.
    const Constants c = constantsFor(drive, type, temperatureC);
    const auto splat = [](double value) { return _mm_set1_pd(value); };

    const __m128d hpCoefficientV = splat(c.hpCoefficient);
    const __m128d samplePeriodV = splat(c.samplePeriod);
    const __m128d junctionTimeConstantV = splat(c.junctionTimeConstant);
    const __m128d kneeV = splat(c.kneeSharpness);
    const __m128d resistanceV = splat(c.seriesResistance);
    const __m128d recoveryStartV = splat(c.recoveryStart);
    const __m128d driveGainV = splat(c.driveGain);
    const __m128d thresholdV = splat(c.threshold);
    const __m128d negativeThresholdV = splat(c.negativeThreshold);
    const __m128d compensationV = splat(c.compensation);
    const __m128d zero = _mm_setzero_pd();
    const __m128d one = splat(1.0);
    const __m128d ten = splat(10.0);
    const __m128d signBit = splat(-0.0);

    __m128d hpInput = _mm_set_pd(hpInputState[1], hpInputState[0]);
    __m128d hpOutput = _mm_set_pd(hpOutputState[1], hpOutputState[0]);
    __m128d junction = _mm_set_pd(junctionState[1], junctionState[0]);
    __m128d recovery = _mm_set_pd(recoveryState[1], recoveryState[0]);
    __m128d previous = _mm_set_pd(static_cast<double>(lastOutput[1]), static_cast<double>(lastOutput[0]));

    const auto select = [](__m128d mask, __m128d whenSet, __m128d otherwise)
    { return _mm_or_pd(_mm_and_pd(mask, whenSet), _mm_andnot_pd(mask, otherwise)); };

    for (int n = 0; n < numSamples; ++n)
    {
        const __m128d x = _mm_set_pd(static_cast<double>(channel1[n]), static_cast<double>(channel0[n]));

        const __m128d y = _mm_mul_pd(hpCoefficientV, _mm_sub_pd(_mm_add_pd(hpOutput, x), hpInput));
        hpInput = x;
        hpOutput = y;

        const __m128d v = _mm_mul_pd(driveGainV, y);
        const __m128d magnitude = _mm_andnot_pd(signBit, v);
        const __m128d limited = _mm_min_pd(ten, magnitude); // std::min (|v|, 10)
        const __m128d tau =
            _mm_div_pd(junctionTimeConstantV, _mm_sqrt_pd(_mm_add_pd(one, _mm_div_pd(limited, splat(0.7)))));
        const __m128d rawG = _mm_div_pd(samplePeriodV, _mm_add_pd(tau, samplePeriodV));
        const __m128d g = _mm_min_pd(one, _mm_max_pd(splat(0.001), rawG)); // std::clamp (g, 0.001, 1)
        const __m128d s = _mm_add_pd(junction, _mm_mul_pd(g, _mm_sub_pd(v, junction)));
        junction = s;

        const __m128d positive = _mm_cmpgt_pd(s, zero);
        const __m128d abovePositive = _mm_and_pd(positive, _mm_cmpgt_pd(s, thresholdV));
        const __m128d negated = _mm_xor_pd(s, signBit);
        const __m128d belowNegative = _mm_andnot_pd(positive, _mm_cmpgt_pd(negated, negativeThresholdV));
        const int past = _mm_movemask_pd(_mm_or_pd(abovePositive, belowNegative));
        __m128d out = s;

        if (past != 0)
        {
            // o = s - vt on the positive side, -s - vn on the negative side.
            const __m128d o =
                select(abovePositive, _mm_sub_pd(s, thresholdV), _mm_sub_pd(negated, negativeThresholdV));
            const __m128d exponent = _mm_mul_pd(_mm_xor_pd(kneeV, signBit), o);

            alignas(16) double lanes[2];
            _mm_store_pd(lanes, exponent);
            lanes[0] = (past & 1) != 0 ? kneeExponential(lanes[0]) : 0.0;
            lanes[1] = (past & 2) != 0 ? kneeExponential(lanes[1]) : 0.0;

            const __m128d knee = _mm_div_pd(_mm_sub_pd(one, _mm_load_pd(lanes)), kneeV);
            const __m128d tail = _mm_mul_pd(_mm_mul_pd(resistanceV, o), splat(0.001));
            const __m128d base = select(abovePositive, thresholdV, negativeThresholdV);
            const __m128d magnitudeOut = _mm_add_pd(_mm_add_pd(base, knee), tail);
            const __m128d shaped = select(abovePositive, magnitudeOut, _mm_xor_pd(magnitudeOut, signBit));
            out = select(_mm_or_pd(abovePositive, belowNegative), shaped, out);
        }

        // Reverse recovery, as the scalar branches.
        const __m128d swing = _mm_and_pd(_mm_cmpgt_pd(previous, zero), _mm_cmplt_pd(out, zero));
        const __m128d level = select(swing, recoveryStartV, recovery);
        const __m128d acting = _mm_cmpgt_pd(level, splat(0.1));

        if (_mm_movemask_pd(acting) != 0)
        {
            const __m128d overshoot = _mm_mul_pd(_mm_mul_pd(previous, splat(0.015)), _mm_min_pd(one, level));
            out = select(acting, _mm_add_pd(out, overshoot), out);
        }

        recovery = select(acting, _mm_mul_pd(splat(0.7), level), level);

        const __m128 result = _mm_cvtpd_ps(_mm_mul_pd(out, compensationV));
        previous = _mm_cvtps_pd(result);

        alignas(16) float results[4];
        _mm_store_ps(results, result);
        channel0[n] = results[0];
        channel1[n] = results[1];
    }

    alignas(16) double lanes[2];
    const auto storeLanes = [&lanes](__m128d value, std::vector<double>& destination)
    {
        _mm_store_pd(lanes, value);
        destination[0] = lanes[0];
        destination[1] = lanes[1];
    };

    storeLanes(hpInput, hpInputState);
    storeLanes(hpOutput, hpOutputState);
    storeLanes(junction, junctionState);
    storeLanes(recovery, recoveryState);
    _mm_store_pd(lanes, previous);
    lastOutput[0] = static_cast<float>(lanes[0]);
    lastOutput[1] = static_cast<float>(lanes[1]);
#endif
}
