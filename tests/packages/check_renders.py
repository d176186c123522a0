#!/usr/bin/env python3
"""Whether two renders of the demo phrase by dravenhold-render, one bypassed and one driven, are sound.

    check_renders.py BYPASSED.wav DRIVEN.wav

Both must be 32-bit float WAV files (the driven one stereo, the bypassed one as the phrase is) of the same
rate and length, at least a second long, with every sample finite and a peak above SILENCE; and the
driven one's first channel must differ from the bypassed one by more than SILENCE somewhere, or the pedal did
nothing. Prints the levels. Standard library only: it runs beside
programs under emulation on minimal systems.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from compare_renders import read_float_wav  # noqa: E402

# -40 dB under full scale: the phrase peaks tens of dB above it, a render of nothing stays far below.
SILENCE = 0.01


def db(value):
    return 20 * math.log10(value) if value > 0 else float("-inf")


def main(bypassed_path, driven_path):
    failures, renders = [], {}
    for label, path, allowed_channels in (("bypassed", bypassed_path, (1, 2)), ("driven", driven_path, (2,))):
        try:
            channels, rate, samples = read_float_wav(path)
        except (OSError, ValueError) as error:
            failures.append(f"{label}: {error}")
            continue
        if channels not in allowed_channels:
            failures.append(f"{label}: {channels} channels, not {' or '.join(map(str, allowed_channels))}")
        frames = len(samples) // max(channels, 1)
        if frames < rate:
            failures.append(f"{label}: {frames} frames at {rate} Hz, less than a second")
        if not all(math.isfinite(v) for v in samples):
            failures.append(f"{label}: samples that are not finite numbers")
        peak = max((abs(v) for v in samples), default=0.0)
        if not peak > SILENCE:
            failures.append(f"{label}: silent (peak {db(peak):.1f} dBFS)")
        renders[label] = (channels, rate, samples, peak)
    if len(renders) == 2:
        (c1, r1, a, p1), (c2, r2, b, p2) = renders["bypassed"], renders["driven"]
        c1, c2 = max(c1, 1), max(c2, 1)
        if (r1, len(a) // c1) != (r2, len(b) // c2):
            failures.append(f"bypassed and driven differ in rate or length: {len(a) // c1} frames at {r1} Hz "
                            f"against {len(b) // c2} at {r2}")
        difference = max((abs(x - y) for x, y in zip(a[::c1], b[::c2])), default=0.0)
        if not difference > SILENCE:
            failures.append(f"the driven render is the bypassed one (largest difference {db(difference):.1f} dB)")
        print(f"{len(a) // c1 / r1:.1f} s at {r1} Hz, peaks {db(p1):.1f} dBFS bypassed and {db(p2):.1f} dBFS "
              f"driven, largest difference {db(difference):.1f} dBFS")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:3]))
