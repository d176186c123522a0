"""Holds a render of the Windows build against the Linux build's, sample by sample.

The two builds use different compilers and maths libraries (MinGW's and glibc's), so the files need not
be bit-identical; they must agree within BOUND on every sample of every channel."""
import array
import struct
import sys

# Measured here: the four demo renders came out bit-identical (largest difference 0). The bound, -100 dB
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


def main(linux_path, windows_path, name):
    linux, windows = read_float_wav(linux_path), read_float_wav(windows_path)
    if linux[:2] != windows[:2] or len(linux[2]) != len(windows[2]):
        print(f"Windows render {name}: format or length differs ({linux[:2]}, {len(linux[2])} samples "
              f"against {windows[:2]}, {len(windows[2])})", file=sys.stderr)
        return 1
    worst, where = 0.0, 0
    for i, (a, b) in enumerate(zip(linux[2], windows[2])):
        d = abs(a - b)
        if d > worst or d != d:
            worst, where = d, i
    peak = max(abs(v) for v in linux[2])
    verdict = "within" if worst <= BOUND else "OVER"
    print(f"Windows render {name}: max |Windows - Linux| = {worst:.3g} at frame {where // linux[0]} "
          f"(peak {peak:.3g}), {verdict} the bound {BOUND:g}", file=sys.stderr)
    return 0 if worst <= BOUND else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
