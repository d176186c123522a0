#!/usr/bin/python3
"""Whether two renders of the demo phrase by dravenhold-render, one bypassed and one driven, are sound.

    check_renders.py BYPASSED.wav DRIVEN.wav

Both must be WAV files (the driven one stereo, the bypassed one as the phrase is) of the same rate and
length, at least a second long, with every sample finite and a peak above SILENCE; and the driven one's
first channel must differ from the bypassed one by more than SILENCE somewhere, or the pedal did nothing.
Prints the levels.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from audio_compare import read_wav  # noqa: E402

# -40 dB under full scale: the phrase peaks tens of dB above it, a render of nothing stays far below.
SILENCE = 0.01


def db(value):
    return 20 * math.log10(value) if value > 0 else float("-inf")


def main(bypassed_path, driven_path):
    failures, renders = [], {}
    for label, path, allowed_channels in (("bypassed", bypassed_path, (1, 2)), ("driven", driven_path, (2,))):
        try:
            frames, rate = read_wav(path)
        except (OSError, ValueError, TypeError) as error:
            failures.append(f"{label}: {error}")
            continue
        channels, length = frames.shape
        if channels not in allowed_channels:
            failures.append(f"{label}: {channels} channels, not {' or '.join(map(str, allowed_channels))}")
        if length < rate:
            failures.append(f"{label}: {length} frames at {rate} Hz, less than a second")
        if not np.isfinite(frames).all():
            failures.append(f"{label}: samples that are not finite numbers")
        peak = float(np.abs(frames).max()) if frames.size else 0.0
        if not peak > SILENCE:
            failures.append(f"{label}: silent (peak {db(peak):.1f} dBFS)")
        renders[label] = (frames, rate, peak)
    if len(renders) == 2:
        (a, r1, p1), (b, r2, p2) = renders["bypassed"], renders["driven"]
        if (r1, a.shape[1]) != (r2, b.shape[1]):
            failures.append(f"bypassed and driven differ in rate or length: {a.shape[1]} frames at {r1} Hz "
                            f"against {b.shape[1]} at {r2}")
        length = min(a.shape[1], b.shape[1])
        difference = float(np.abs(a[0, :length] - b[0, :length]).max()) if length else 0.0
        if not difference > SILENCE:
            failures.append(f"the driven render is the bypassed one (largest difference {db(difference):.1f} dB)")
        print(f"{a.shape[1] / r1:.1f} s at {r1} Hz, peaks {db(p1):.1f} dBFS bypassed and {db(p2):.1f} dBFS "
              f"driven, largest difference {db(difference):.1f} dBFS")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:3]))
