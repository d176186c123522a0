#pragma once

#include <cstdint>

/** The noise's vector kernels, one per instruction set, dispatched at run time. */
namespace gaussianNoiseKernels
{
/** Candidate pairs drawn per batch at most. */
constexpr int batchSize = 256;

/** The candidate pairs of one batch: both unit deviates of each pair (u and v times the polar factor),
    the pair as handed out (each times the deviation, plus the mean, side by side) and whether the pair
    is accepted (1 or 0); then the working space between the two passes of a batch.
*/
struct Candidates
{
    double pairs[2 * batchSize];
    float first[batchSize];
    float second[batchSize];
    float accepted[batchSize];

    // The sums of u's and v's two outputs, as the per-call code forms them.
    double sumU[batchSize];
    double sumV[batchSize];

    // u and v scaled by 2^n, m - 1 and m for s = m * 4^-n with m in [0.5, 2), and 2n ln 2.
    float scaledU[batchSize];
    float scaledV[batchSize];
    float mMinusOne[batchSize];
    float m[batchSize];
    float exponentLog[batchSize];
};

/** Draws numCandidates candidate pairs (a multiple of lanes(), at most batchSize) from the generator
    state: pair c takes the four outputs state * a^(4c + 1 ... 4c + 4). The uniform deviates, s and the
    accept test are the per-call code's double arithmetic step for step, so every decision is the same;
    the polar factor's logarithm, division and square root run in float over twice the lanes, each
    deviate within 1e-6 relative of the double computation (about 4e-7 at worst).
*/
void drawCandidates(std::uint32_t state, int numCandidates, double mean, double standardDeviation,
                    Candidates& out) noexcept;

/** Candidate pairs per float vector on the chosen target: numCandidates comes in multiples of it. */
int lanes() noexcept;
} // namespace gaussianNoiseKernels
