#!/usr/bin/env python3
"""Whether a plot of dravenhold-render has its text drawn, judged against the same plot drawn elsewhere.

    plot_text.py PLOT.png REFERENCE.png

Counts the dark grey pixels (the plots' text colours, see tools/render/Source/PlotStyle.h) in the title's
band and in the whole picture. Fails when the reference has none (it cannot judge) or when the plot has
fewer than half the reference's in either: a framework that finds no font draws no text at all, while the
same font on two machines differs only in a few edge pixels. Standard library only: the minimal systems
this runs beside have no imaging module.
"""
import struct
import sys
import zlib

# drawHeader in tools/render/Source/PlotStyle.cpp writes the title at x 24, y 14, 28 high, 24 from the right.
TITLE_TOP, TITLE_HEIGHT, TITLE_MARGIN = 14, 28, 24


def read_png(path):
    """(width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG without interlacing."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    position, header, compressed = 8, None, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError(f"{path} has no header")
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read here")
    channels = 3 if colour_type == 2 else 4
    stride = width * channels
    raw = zlib.decompress(compressed)
    low, high = int.from_bytes(b"\x7f" * stride, "big"), int.from_bytes(b"\x80" * stride, "big")
    rows, previous = [], bytes(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], raw[start + 1:start + 1 + stride]
        if kind == 2:
            # Byte-wise sums without carries across bytes, on whole rows at once.
            a, b = int.from_bytes(line, "big"), int.from_bytes(previous, "big")
            line = (((a & low) + (b & low)) ^ ((a ^ b) & high)).to_bytes(stride, "big")
        elif kind != 0:
            line = bytearray(line)
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                if kind == 1:
                    line[i] = (line[i] + left) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + (left + previous[i]) // 2) & 0xFF
                elif kind == 4:
                    up = previous[i]
                    upper_left = previous[i - channels] if i >= channels else 0
                    p = left + up - upper_left
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                    line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else upper_left)) & 0xFF
                else:
                    raise ValueError(f"{path}: unknown row filter {kind}")
            line = bytes(line)
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def is_text(pixel):
    # Text is dark and grey; the traces are coloured and the frames and grid light.
    return max(pixel) <= 0x70 and max(pixel) - min(pixel) <= 0x18


def text_pixels(path):
    width, height, rows = read_png(path)
    title = sum(is_text(p) for row in rows[TITLE_TOP:TITLE_TOP + TITLE_HEIGHT]
                for p in row[TITLE_MARGIN:width - TITLE_MARGIN])
    whole = sum(is_text(p) for row in rows for p in row)
    return (width, height), {"title": title, "whole picture": whole}


def main(plot, reference):
    size, counts = text_pixels(plot)
    reference_size, expected = text_pixels(reference)
    failures = []
    if size != reference_size:
        failures.append(f"the plot is {size}, the reference {reference_size}")
    for region, wanted in expected.items():
        if wanted == 0:
            failures.append(f"the reference has no text in its {region}: it cannot judge")
        elif counts[region] * 2 < wanted:
            failures.append(f"{region}: {counts[region]} text pixels, the reference has {wanted}")
    for message in failures:
        print(f"plot text: {message}", file=sys.stderr)
    if not failures:
        print(", ".join(f"{region} {counts[region]} text pixels (reference {expected[region]})"
                        for region in expected))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
