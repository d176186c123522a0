#pragma once

#include <cstdint>

/** The noise's vector kernels, one per instruction set, dispatched at run time. */
namespace gaussianNoiseKernels
{
/** Candidate pairs drawn per batch at most. */
constexpr int batchSize = 256;

/** The candidate pairs of one batch: both deviates of each pair (u and v times the polar factor) and
    whether the pair is accepted (1 or 0).
*/
struct Candidates
{
    double first[batchSize];
    double second[batchSize];
    double accepted[batchSize];
};

/** Draws numCandidates candidate pairs (a multiple of lanes(), at most batchSize) from the generator
    state: pair c takes the four outputs state * a^(4c + 1 ... 4c + 4). Lane k of each vector holds one
    pair; its four outputs are one step of a apart, and the next vector's pairs are a^(4 lanes) further
    on. The uniform deviates step for step as the per-call code; the logarithm is the vector one.
*/
void drawCandidates(std::uint32_t state, int numCandidates, Candidates& out) noexcept;

/** Candidate pairs per vector on the chosen target. */
int lanes() noexcept;
} // namespace gaussianNoiseKernels
