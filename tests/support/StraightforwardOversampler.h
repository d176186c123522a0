#pragma once

// The oversampler as its description states it, for tests that hold the vector code against it.

#include <vector>

namespace oracle
{
constexpr int pairChannels = 2;

/** The straightforward interpolator and decimator: rings of samples, one output at a time, every sum
    from tap 0 upwards.
*/
class StraightforwardPair
{
public:
    StraightforwardPair(const std::vector<double>& prototype, int rateFactor)
        : factor(rateFactor)
        , numTaps(static_cast<int>(prototype.size()))
        , phaseLength((numTaps + rateFactor - 1) / rateFactor)
        , phases(static_cast<std::size_t>(rateFactor),
                 std::vector<float>(static_cast<std::size_t>(phaseLength)))
        , coefficients(prototype.begin(), prototype.end())
    {
        for (int k = 0; k < factor; ++k)
            for (int l = 0; l < phaseLength; ++l)
                if (k + l * factor < numTaps)
                    phases[k][l] =
                        static_cast<float>(factor * prototype[static_cast<std::size_t>(k + l * factor)]);

        for (int c = 0; c < pairChannels; ++c)
        {
            history[c].assign(static_cast<std::size_t>(phaseLength), 0.0f);
            delayLine[c].assign(static_cast<std::size_t>(numTaps), 0.0f);
        }
    }

    void upsample(int c, const float* x, int n, float* out)
    {
        for (int j = 0; j < n; ++j)
        {
            history[c][position[c]] = x[j];
            position[c] = position[c] == 0 ? phaseLength - 1 : position[c] - 1;

            for (int k = 0; k < factor; ++k)
            {
                float acc = 0.0f;
                int idx = position[c];

                for (int l = 0; l < phaseLength; ++l)
                {
                    acc += phases[k][l] * history[c][idx];
                    idx = idx + 1 == phaseLength ? 0 : idx + 1;
                }

                out[j * factor + k] = acc;
            }
        }
    }

    void downsample(int c, const float* u, int n, float* y)
    {
        int m = 0;

        for (int i = 0; i < factor * n && m < n; ++i)
        {
            delayLine[c][writePosition[c]] = u[i];
            writePosition[c] = writePosition[c] + 1 == numTaps ? 0 : writePosition[c] + 1;

            if (++count[c] % factor != 0)
                continue;

            float acc = 0.0f;
            int idx = writePosition[c];

            for (int t = 0; t < numTaps; ++t)
            {
                idx = idx == 0 ? numTaps - 1 : idx - 1;
                acc += coefficients[t] * delayLine[c][idx];
            }

            y[m++] = acc;
        }
    }

private:
    int factor, numTaps, phaseLength;
    std::vector<std::vector<float>> phases;
    std::vector<float> coefficients;
    std::vector<float> history[pairChannels], delayLine[pairChannels];
    int position[pairChannels] = {}, writePosition[pairChannels] = {}, count[pairChannels] = {};
};

} // namespace oracle
