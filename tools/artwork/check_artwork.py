#!/usr/bin/python3
"""Checks the ten editor images in Resources/ against what the editor expects of them.

Usage: check_artwork.py [--dir DIR]

The PNG headers are read byte by byte (no image library), so the format checks do not
depend on the decoder that wrote the files. The content checks decode with Pillow and
look for what each image must show: where it is transparent, where the pointer and
levers point, which colours the tape and lamps have. Prints one line per failure and
a closing "N passed, N failed" line; exits non-zero on any failure.
"""

import argparse
import math
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

RGB, RGBA = 2, 6

# name: (width, height, PNG colour type)
EXPECTED = {
    "knob_face": (521, 527, RGBA),
    "caption_overlay": (1440, 800, RGBA),
    "led_off": (35, 35, RGBA),
    "led_on": (35, 35, RGBA),
    "knob_sheen": (363, 367, RGBA),
    "knob_shadow": (591, 573, RGBA),
    "knob_shading": (521, 527, RGBA),
    "enclosure_background": (1440, 800, RGB),
    "switch_off": (200, 200, RGBA),
    "switch_on": (200, 200, RGBA),
}

TAPE_RGB = (51, 32, 1)
# Caption boxes in editor units; the overlay has two pixels per unit.
CAPTION_BOXES = {
    "INST": (30, 22, 39, 19),
    "LINE": (105, 22, 39, 19),
    "BOOST": (82, 48, 48, 19),
    "name plate": (76, 80, 232, 45),
    "TEMPERATURE": (417, 94, 159, 33),
    "VOLTAGE": (599, 95, 101, 32),
    "GAIN": (37, 261, 58, 30),
    "HIGHPASS": (155, 260, 117, 32),
    "TONE": (331, 261, 57, 30),
    "DRIVE": (470, 261, 73, 30),
    "OUTPUT": (610, 260, 87, 32),
    "UPTO 18V": (431, 341, 77, 20),
    "OS": (585, 342, 20, 20),
    "X2": (627, 343, 20, 19),
    "X4": (680, 343, 19, 19),
}

MAX_BACKGROUND_BYTES = 4 * 1024 * 1024


class Checker:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL: " + what)


def read_png_header(path):
    """Returns (width, height, bit depth, colour type, interlace) from the IHDR chunk,
    after checking the signature and the chunk's CRC."""
    with open(path, "rb") as f:
        data = f.read(33)
    if len(data) < 33 or data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    length, kind = struct.unpack(">I4s", data[8:16])
    if kind != b"IHDR" or length != 13:
        raise ValueError("first chunk is not IHDR")
    body = data[16:29]
    (crc,) = struct.unpack(">I", data[29:33])
    if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
        raise ValueError("IHDR CRC mismatch")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
    return width, height, depth, colour, interlace


def load_rgba(path):
    return np.asarray(Image.open(path).convert("RGBA"), dtype=np.int32)


def luminance(rgb):
    return 0.2126 * rgb[..., 0] + 0.7152 * rgb[..., 1] + 0.0722 * rgb[..., 2]


def check_headers(c, folder):
    for name, (w, h, colour) in EXPECTED.items():
        path = os.path.join(folder, name + ".png")
        if not os.path.isfile(path):
            c.expect(False, name + ".png is missing")
            continue
        try:
            header = read_png_header(path)
        except ValueError as e:
            c.expect(False, "%s.png: %s" % (name, e))
            continue
        c.expect(header[:2] == (w, h), "%s.png is %dx%d, expected %dx%d" % (name, header[0], header[1], w, h))
        c.expect(header[2] == 8, "%s.png has bit depth %d, expected 8" % (name, header[2]))
        c.expect(header[3] == colour, "%s.png has colour type %d, expected %d" % (name, header[3], colour))
        c.expect(header[4] == 0, name + ".png is interlaced")


def check_background(c, folder):
    path = os.path.join(folder, "enclosure_background.png")
    c.expect(os.path.getsize(path) <= MAX_BACKGROUND_BYTES, "enclosure_background.png is larger than 4 MiB")
    img = load_rgba(path)
    # Turquoise lid in the open area between the knob row and the bottom switches.
    lid = img[620:660, 300:700, :3].reshape(-1, 3).mean(axis=0)
    c.expect(lid[1] > lid[0] + 60 and lid[2] > lid[0] + 60, "the lid is not turquoise: %s" % lid)
    # Rounded corners: the very corner shows the dark table, not the lid.
    for y, x in ((2, 2), (2, 1437), (797, 2), (797, 1437)):
        c.expect(luminance(img[y, x, :3]) < 50, "corner pixel (%d, %d) is not dark wood" % (x, y))
    # Sparkle: the lid's fine texture carries many bright glints.
    region = img[560:680, 200:1200, :3]
    bright = (luminance(region) > luminance(region).mean() + 60).mean()
    c.expect(0.001 < bright < 0.1, "sparkle glint share %.4f is implausible" % bright)


def check_captions(c, folder):
    img = load_rgba(os.path.join(folder, "caption_overlay.png"))
    alpha = img[..., 3]
    visible = alpha > 0
    c.expect(bool(np.all(img[visible][:, :3] == TAPE_RGB)), "tape pixels other than RGB 51, 32, 1")
    inside_any = np.zeros(alpha.shape, dtype=bool)
    for name, (x, y, w, h) in CAPTION_BOXES.items():
        # One pixel of slack around each box for anti-aliased edges.
        x0, y0, x1, y1 = 2 * x - 1, 2 * y - 1, 2 * (x + w) + 1, 2 * (y + h) + 1
        inside_any[y0:y1, x0:x1] = True
        box = alpha[2 * y:2 * (y + h), 2 * x:2 * (x + w)]
        # The strip fills its box, so its border rows and columns (away from the
        # rounded corners) are opaque...
        mid_x, mid_y = box.shape[1] // 2, box.shape[0] // 2
        c.expect(box[1, mid_x] == 255 and box[-2, mid_x] == 255 and box[mid_y, 1] == 255
                 and box[mid_y, -2] == 255, "%s: the strip does not fill its box" % name)
        # ...and the lettering is cut right through to transparency.
        cut = (box == 0).mean()
        c.expect(0.04 < cut < 0.6, "%s: %.3f of the box cut out, expected lettering" % (name, cut))
    c.expect(not np.any(visible & ~inside_any), "tape outside the caption boxes")


def check_knob_layers(c, folder):
    face = load_rgba(os.path.join(folder, "knob_face.png"))
    h, w = face.shape[:2]
    cx, cy = w // 2, h // 2
    c.expect(face[0, 0, 3] == 0 and face[-1, -1, 3] == 0, "knob face not transparent outside the knob")
    c.expect(face[cy, cx, 3] == 255, "knob face not opaque at its centre")
    # Pointer at 12 o'clock: bright straight above the centre, dark at 3, 6 and 9 o'clock.
    reach = int(0.45 * min(w, h) / 2)
    up = luminance(face[cy - reach, cx, :3])
    others = [luminance(face[cy, cx + reach, :3]), luminance(face[cy + reach, cx, :3]),
              luminance(face[cy, cx - reach, :3])]
    c.expect(up > 170, "no white pointer at 12 o'clock (luminance %.0f)" % up)
    c.expect(max(others) < 90, "pointer-like brightness away from 12 o'clock")
    c.expect(np.mean(luminance(face[cy - 40:cy + 40, cx + 40:cx + 120, :3])) < 90, "knob face is not dark")

    shading = load_rgba(os.path.join(folder, "knob_shading.png"))
    sh, sw = shading.shape[:2]
    c.expect(shading[sh // 2, sw // 2, 3] == 255, "shading disc not opaque")
    c.expect(shading[0, 0, 3] == 0, "shading not transparent outside its disc")
    centre = luminance(shading[sh // 2, sw // 2, :3])
    rims = [luminance(shading[sh // 2 + int(round(0.47 * sh * math.sin(a))),
                              sw // 2 + int(round(0.47 * sh * math.cos(a))), :3])
            for a in np.linspace(0, 2 * np.pi, 8, endpoint=False)]
    c.expect(max(rims) < centre, "shading not darker at the rim than at the centre")

    sheen = load_rgba(os.path.join(folder, "knob_sheen.png"))
    hh, ww = sheen.shape[:2]
    yy, xx = np.mgrid[0:hh, 0:ww]
    r = np.hypot(xx - ww / 2.0, yy - hh / 2.0)
    mean_alpha = sheen[..., 3][r < 0.4 * hh].mean() / 255.0
    c.expect(0.25 <= mean_alpha <= 0.35, "sheen opacity %.2f, expected about 0.3" % mean_alpha)
    inner = luminance(sheen[..., :3][r < 0.05 * hh]).mean()
    middle = luminance(sheen[..., :3][(r > 0.25 * hh) & (r < 0.3 * hh)]).mean()
    c.expect(inner > middle, "sheen has no bright centre")

    shadow = load_rgba(os.path.join(folder, "knob_shadow.png"))
    sh, sw = shadow.shape[:2]
    c.expect(bool(np.all(shadow[..., :3][shadow[..., 3] > 0] == 0)), "shadow is not black")
    c.expect(shadow[sh // 2, sw // 2, 3] >= 250, "shadow not dense at its centre")
    row = shadow[sh // 2, sw // 2:, 3]
    fade_start = int(np.argmax(row < 250))
    fade_end = int(np.argmax(row == 0))
    c.expect(abs((fade_end - fade_start) - sw / 12.0) < sw / 36.0,
             "shadow edge fades over %d px, expected about %d" % (fade_end - fade_start, sw / 12.0))


def lever_direction(img):
    """Mean direction of the bright chrome pixels well outside the nut."""
    h, w = img.shape[:2]
    yy, xx = np.mgrid[0:h, 0:w]
    dx, dy = xx - w / 2.0, yy - h / 2.0
    chrome = (img[..., 3] > 200) & (luminance(img[..., :3]) > 40) & (np.hypot(dx, dy) > 0.36 * w)
    if not chrome.any():
        return None
    return dx[chrome].mean(), dy[chrome].mean()


def check_switches(c, folder):
    off = load_rgba(os.path.join(folder, "switch_off.png"))
    on = load_rgba(os.path.join(folder, "switch_on.png"))
    for name, img in (("switch_off", off), ("switch_on", on)):
        c.expect(img[0, 0, 3] == 0 and img[-1, 0, 3] == 0, name + " not transparent in its corners")
        c.expect(img[100, 100, 3] == 255, name + " not opaque at the bushing")
    d_off, d_on = lever_direction(off), lever_direction(on)
    c.expect(d_off is not None and d_off[0] < -5 and d_off[1] < -5, "off lever not thrown to the upper left")
    c.expect(d_on is not None and d_on[0] > 5 and abs(d_on[1]) < d_on[0] / 2,
             "on lever not thrown to the right")


def check_leds(c, folder):
    off = load_rgba(os.path.join(folder, "led_off.png"))
    on = load_rgba(os.path.join(folder, "led_on.png"))
    lamp_off = off[17, 17]
    c.expect(lamp_off[3] == 255 and lamp_off[0] > 2 * max(lamp_off[1], lamp_off[2]) and lamp_off[0] < 130,
             "off lamp is not dark red: %s" % lamp_off)
    lit = on[12:23, 12:23, :3].reshape(-1, 3).mean(axis=0)
    c.expect(lit[0] > 200 and lit[0] > lit[1] and lit[0] > lit[2], "on lamp is not bright red: %s" % lit)
    # The glow lies outside the square frame: between the frame and the image edge.
    glow = on[17, 2]
    c.expect(glow[3] > 20 and glow[0] > glow[1] > glow[2], "no orange glow around the lit lamp: %s" % glow)
    c.expect(off[17, 2, 3] < 20, "the dark lamp glows")
    for name, img in (("led_off", off), ("led_on", on)):
        c.expect(img[0, 0, 3] < 40, name + " corner not transparent")


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Check the editor artwork.")
    parser.add_argument("--dir", default=os.path.normpath(os.path.join(here, "..", "..", "Resources")))
    args = parser.parse_args(argv)
    c = Checker()
    check_headers(c, args.dir)
    if c.failed == 0:
        check_background(c, args.dir)
        check_captions(c, args.dir)
        check_knob_layers(c, args.dir)
        check_switches(c, args.dir)
        check_leds(c, args.dir)
    print("artwork: %d passed, %d failed" % (c.passed, c.failed))
    return 1 if c.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
