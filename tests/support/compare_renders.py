"""Holds a render of another build (Windows x64, Linux arm64) against the x86-64 Linux build's, sample by
sample.

    compare_renders.py REFERENCE OTHER NAME LABEL

The builds use different compilers, instruction sets and maths libraries (MinGW's, glibc's for each
processor), so the files need not be bit-identical; they must agree within BOUND on every sample of
every channel."""
import array
import struct
import sys

# Measured here: the four demo renders came out bit-identical on Windows (largest difference 0). The bound, -100 dB
# under full scale, leaves room for last-bit differences of another maths library to grow through the
# chain's recursions, and is far below anything audible or any fault in the processing.
BOUND = 1e-5


def read_float_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(path + ": not a WAVE file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            code, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if code == 0xFFFE:
                code = struct.unpack("<H", body[24:26])[0]
            fmt = (code, channels, rate, bits)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None or fmt[0] != 3 or fmt[3] != 32:
        raise ValueError(path + ": not a 32-bit float WAVE file")
    values = array.array("f")
    values.frombytes(samples[:len(samples) // 4 * 4])
    if sys.byteorder != "little":
        values.byteswap()
    return fmt[1], fmt[2], values


def main(reference_path, other_path, name, label):
    reference, other = read_float_wav(reference_path), read_float_wav(other_path)
    if reference[:2] != other[:2] or len(reference[2]) != len(other[2]):
        print(f"{label} render {name}: format or length differs ({reference[:2]}, {len(reference[2])} samples "
              f"against {other[:2]}, {len(other[2])})", file=sys.stderr)
        return 1
    worst, where = 0.0, 0
    for i, (a, b) in enumerate(zip(reference[2], other[2])):
        d = abs(a - b)
        if d > worst or d != d:
            worst, where = d, i
    peak = max(abs(v) for v in reference[2])
    identical = reference[2] == other[2]
    verdict = "within" if worst <= BOUND else "OVER"
    print(f"{label} render {name}: max |{label} - x86-64 Linux| = {worst:.3g} at frame {where // reference[0]} "
          f"(peak {peak:.3g}), {verdict} the bound {BOUND:g}{'; bit-identical' if identical else ''}",
          file=sys.stderr)
    return 0 if worst <= BOUND else 1


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:5]))
