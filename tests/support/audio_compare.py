"""What the stages that run the built plug-in in outside hosts share: WAV files, levels, alignment, a
tally of checks, and the framework's own base64 (how its hosts and its Standalone store our saved state).

Instances differ in their analog noise floor, so audio is compared by correlation, lag and level, never
sample by sample."""
import os
import struct

import numpy as np


def read_wav(path):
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
    code, channels, rate, bits = fmt
    # A recorder stopped mid-write may leave a partial last frame.
    samples = samples[:len(samples) - len(samples) % (channels * bits // 8)]
    if code == 3 and bits == 32:
        frames = np.frombuffer(samples, dtype="<f4").astype(np.float64)
    elif code == 1 and bits == 16:
        frames = np.frombuffer(samples, dtype="<i2") / 32768.0
    elif code == 1 and bits == 32:
        frames = np.frombuffer(samples, dtype="<i4") / 2147483648.0
    else:
        raise ValueError("%s: unsupported format %r" % (path, fmt))
    return frames.reshape(-1, channels).T, rate


def write_float_wav(path, channels, rate):
    channels = np.atleast_2d(channels)
    body = np.asarray(channels.T, dtype="<f4").tobytes()
    n = len(channels)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(body), b"WAVE", b"fmt ", 16, 3, n, rate,
                         rate * 4 * n, 4 * n, 32, b"data", len(body))
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(header + body)
    os.replace(tmp, path)


def rms_db(x):
    return 10.0 * np.log10(max(float(np.mean(x * x)), 1e-30))


def best_lag(a, b, span=256):
    """The lag of b against a (positive: b late) with the highest correlation, and that correlation."""
    n = min(len(a), len(b)) - 2 * span
    best = (0, -2.0)
    for lag in range(-span, span + 1):
        x = a[span:span + n]
        y = b[span + lag:span + lag + n]
        c = float(np.dot(x, y) / np.sqrt(np.dot(x, x) * np.dot(y, y) + 1e-30))
        if c > best[1]:
            best = (lag, c)
    return best


class Checks:
    def __init__(self):
        self.passed, self.failed = 0, []

    def expect(self, ok, what):
        if ok:
            self.passed += 1
            print("ok      " + what)
        else:
            self.failed.append(what)
            print("FAILED  " + what)


# The framework's base64 (MemoryBlock::toBase64Encoding): "<byte count>.<text>", six bits per character,
# least significant first, from its own alphabet.
JUCE_BASE64_ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def juce_base64_encode(block):
    bits = int.from_bytes(block, "little")
    text = "".join(JUCE_BASE64_ALPHABET[(bits >> shift) & 63] for shift in range(0, 8 * len(block), 6))
    return "%d.%s" % (len(block), text)


def juce_base64_decode(encoded):
    size, _, text = encoded.partition(".")
    bits, position = 0, 0
    for char in text:
        bits |= JUCE_BASE64_ALPHABET.index(char) << position
        position += 6
    return bits.to_bytes((position + 7) // 8, "little")[:int(size)]
