#!/usr/bin/python3
"""Holds a render of another build (Windows x64, Linux arm64) against the x86-64 Linux build's, sample by
sample.

    compare_renders.py REFERENCE OTHER NAME LABEL

The builds use different compilers, instruction sets and maths libraries (MinGW's, glibc's for each
processor), so the files need not be bit-identical; they must agree within BOUND on every sample of
every channel."""
import sys

import numpy as np

from audio_compare import read_wav

# Measured here: the four demo renders came out bit-identical on Windows and on arm64 (largest difference
# 0). The bound, -100 dB under full scale, leaves room for last-bit differences of another maths library
# to grow through the chain's recursions, and is far below anything audible or any fault in the processing.
BOUND = 1e-5


def main(reference_path, other_path, name, label):
    (reference, reference_rate), (other, other_rate) = read_wav(reference_path), read_wav(other_path)
    if reference.shape != other.shape or reference_rate != other_rate:
        print(f"{label} render {name}: format or length differs ({reference.shape[0]} channels, "
              f"{reference.shape[1]} frames at {reference_rate} Hz against {other.shape[0]}, {other.shape[1]} "
              f"at {other_rate} Hz)", file=sys.stderr)
        return 1
    difference = np.abs(reference - other)
    # A NaN on either side is a difference beyond any bound.
    difference[np.isnan(difference)] = np.inf
    where = int(np.argmax(difference.max(axis=0))) if difference.size else 0
    worst = float(difference.max()) if difference.size else 0.0
    peak = float(np.abs(reference).max()) if reference.size else 0.0
    identical = np.array_equal(reference, other)
    verdict = "within" if worst <= BOUND else "OVER"
    print(f"{label} render {name}: max |{label} - x86-64 Linux| = {worst:.3g} at frame {where} "
          f"(peak {peak:.3g}), {verdict} the bound {BOUND:g}{'; bit-identical' if identical else ''}",
          file=sys.stderr)
    return 0 if worst <= BOUND else 1


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:5]))
