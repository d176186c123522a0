#pragma once

#include <cstdint>

/** The noise's vector kernels, one per instruction set, dispatched at run time. */
namespace gaussianNoiseKernels
{
/** Candidate pairs drawn per batch at most. */
constexpr int batchSize = 256;

/** The candidate pairs of one batch: both unit deviates of each pair (u and v times the polar factor),
    the pair as handed out (each times the deviation, plus the mean, side by side) and whether the pair
    is accepted (1 or 0).
*/
struct Candidates
{
    double pairs[2 * batchSize];
    float first[batchSize];
    float second[batchSize];
    float accepted[batchSize];
};

/** Draws numCandidates candidate pairs (a multiple of lanes(), at most batchSize) from the generator
    state: pair c takes the four outputs state * a^(4c + 1 ... 4c + 4). The uniform deviates and s are
    the per-call code's double arithmetic with its division by a constant as a product with the
    reciprocal, which moves s by a few ulp at most: wherever that could change the accept test (s within
    doubtNearOne of 1, 2^-40 unless a test widens it, or below 2^-60), the candidates are decided with the
    per-call code's own arithmetic, so every decision is the same. The polar factor's logarithm, division and
   square root run in float over twice the lanes, each deviate within 1e-6 relative of the double computation
   (about 4e-7 at worst).
*/
void drawCandidates(std::uint32_t state, int numCandidates, double mean, double standardDeviation,
                    Candidates& out, double doubtNearOne = 0x1p-40) noexcept;

/** Candidate pairs per float vector on the chosen target: numCandidates comes in multiples of it. */
int lanes() noexcept;
} // namespace gaussianNoiseKernels
