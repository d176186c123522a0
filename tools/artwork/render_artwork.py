#!/usr/bin/python3
"""Renders Dravenhold's ten editor images procedurally.

Usage: render_artwork.py [--out DIR] [--preview FILE]

Writes into DIR (default: the repository's Resources/):
  enclosure_background.png  1440 x 800 RGB   pedal on a wooden table
  caption_overlay.png       1440 x 800 RGBA  label-tape captions, lettering cut out
  knob_face.png              521 x 527 RGBA  knurled knob, pointer at 12 o'clock
  knob_shadow.png            591 x 573 RGBA  soft drop-shadow disc
  knob_shading.png           521 x 527 RGBA  opaque disc, darkest at the rim
  knob_sheen.png             363 x 367 RGBA  spun-metal sheen, about 30 % opaque
  switch_off.png             200 x 200 RGBA  chrome toggle, lever to the upper left
  switch_on.png              200 x 200 RGBA  chrome toggle, lever to the right
  led_off.png                 35 x  35 RGBA  dark red square lamp
  led_on.png                  35 x  35 RGBA  lit lamp with an orange glow

Everything is computed with numpy from fixed seeds, so a run always gives the same
files. Shading is done in linear light and converted to sRGB on output. The window
images carry two pixels per editor unit; the caption boxes and the places of the
controls below are in editor units. --preview composes the layers the way the editor
draws them (720 x 400, plus an @2x copy) to judge the whole.

Needs: python3-numpy, python3-pil, fonts-dejavu-core, fonts-dejavu-extra.
"""

import argparse
import math
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
CAPTION_FONT = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
NAME_FONT = os.path.join(FONT_DIR, "DejaVuSerifCondensed-Bold.ttf")
INFO_FONT = os.path.join(FONT_DIR, "DejaVuSerif.ttf")

TAPE_RGB = (51, 32, 1)

# Caption text, box (x, y, w, h in editor units) and lettering group.
CAPTIONS = [
    ("INST", (30, 22, 39, 19), "switch"),
    ("LINE", (105, 22, 39, 19), "switch"),
    ("BOOST", (82, 48, 48, 19), "switch"),
    ("Dravenhold", (76, 80, 232, 45), "name"),
    ("TEMPERATURE", (417, 94, 159, 33), "knob"),
    ("VOLTAGE", (599, 95, 101, 32), "knob"),
    ("GAIN", (37, 261, 58, 30), "knob"),
    ("HIGHPASS", (155, 260, 117, 32), "knob"),
    ("TONE", (331, 261, 57, 30), "knob"),
    ("DRIVE", (470, 261, 73, 30), "knob"),
    ("OUTPUT", (610, 260, 87, 32), "knob"),
    ("UPTO 18V", (431, 341, 77, 20), "switch"),
    ("OS", (585, 342, 20, 20), "switch"),
    ("X2", (627, 343, 20, 19), "switch"),
    ("X4", (680, 343, 19, 19), "switch"),
]

KNOBS = [(13, 149, 107, 107), (159, 149, 107, 107), (306, 149, 107, 107), (452, 149, 107, 107),
         (598, 149, 107, 107), (463, 26, 77, 77), (616, 26, 77, 77)]
SWITCHES = [(75, 20, 24, 24), (410, 340, 24, 24), (56, 45, 24, 24), (555, 340, 24, 24), (651, 340, 24, 24)]
LEDS = [(382, 340, 24, 24), (28, 45, 24, 24), (526, 340, 24, 24)]
INFO_BUTTON = (160, 20, 56, 22)

# Enclosure outline in window pixels (two per editor unit).
ENCLOSURE = (10.0, 9.0, 1430.0, 785.0)
ENCLOSURE_CORNER = 46.0
ENCLOSURE_BEVEL = 17.0

# Studio set-up in window pixels (z up from the lid): the key light stands above the
# upper left of the pedal, so shadows fall down and slightly right; a weaker fill
# from the right; the camera looks straight down from above the centre.
KEY_LIGHT_POS = (380.0, -420.0, 1500.0)
FILL_LIGHT_POS = (2600.0, 300.0, 1700.0)
CAMERA_POS = (720.0, 400.0, 4000.0)

TURQUOISE_SRGB = (24, 166, 166)


# ----------------------------------------------------------------------------- helpers


def normalise(v):
    v = np.asarray(v, dtype=np.float64)
    return v / np.linalg.norm(v)


def srgb_to_linear(c):
    c = np.asarray(c, dtype=np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(x):
    x = np.clip(x, 0.0, 1.0)
    return np.where(x <= 0.0031308, x * 12.92, 1.055 * np.power(x, 1.0 / 2.4) - 0.055)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3.0 - 2.0 * t)


def to_bytes(values01, rng):
    # A half-step of dither keeps the soft gradients free of banding.
    noise = rng.random(values01.shape) - 0.5
    return np.clip(np.floor(values01 * 255.0 + 0.5 + noise * 0.9), 0, 255).astype(np.uint8)


def finish_rgba(premul, alpha, ss, rng):
    """Averages supersampled premultiplied linear colour and coverage down to pixels
    and returns 8-bit straight-alpha sRGBA; fully transparent pixels are black."""
    a = np.clip(downsample(alpha, ss), 0.0, 1.0)
    col = downsample(premul, ss) / np.maximum(a, 1e-9)[..., None]
    out = np.zeros(a.shape + (4,), dtype=np.uint8)
    out[..., :3] = to_bytes(linear_to_srgb(col), rng)
    out[..., 3] = np.clip(np.floor(a * 255.0 + 0.5), 0, 255).astype(np.uint8)
    out[out[..., 3] == 0, :3] = 0
    return out


def gaussian_blur(a, sigma_y, sigma_x=None):
    if sigma_x is None:
        sigma_x = sigma_y
    pad = int(3 * max(sigma_x, sigma_y)) + 2
    p = np.pad(a, pad, mode="edge")
    fy = np.fft.fftfreq(p.shape[0])[:, None]
    fx = np.fft.rfftfreq(p.shape[1])[None, :]
    kernel = np.exp(-2.0 * np.pi ** 2 * ((sigma_y * fy) ** 2 + (sigma_x * fx) ** 2))
    out = np.fft.irfft2(np.fft.rfft2(p) * kernel, s=p.shape)
    return out[pad:-pad, pad:-pad]


def value_noise(rng, h, w, cell_y, cell_x, octaves=1, persistence=0.5):
    """Smooth random field in [0, 1] made of bicubic-interpolated random grids."""
    total = np.zeros((h, w))
    amplitude, norm = 1.0, 0.0
    for _ in range(octaves):
        cy, cx = max(cell_y, 1.0), max(cell_x, 1.0)
        gh, gw = int(math.ceil(h / cy)) + 4, int(math.ceil(w / cx)) + 4
        grid = rng.random((gh, gw)).astype(np.float32)
        big = Image.fromarray(grid, "F").resize((int(gw * cx), int(gh * cy)), Image.BICUBIC)
        arr = np.asarray(big, dtype=np.float64)
        oy, ox = int(cy * 2), int(cx * 2)
        total += amplitude * arr[oy:oy + h, ox:ox + w]
        norm += amplitude
        amplitude *= persistence
        cell_y, cell_x = cell_y / 2.0, cell_x / 2.0
    return np.clip(total / norm, 0.0, 1.0)


def pixel_grid(w, h, ss=1):
    """Pixel-centre coordinates in output pixels, sampled ss times per pixel."""
    ys = (np.arange(h * ss) + 0.5) / ss
    xs = (np.arange(w * ss) + 0.5) / ss
    return np.meshgrid(xs, ys)


def downsample(a, ss):
    if ss == 1:
        return a
    h, w = a.shape[0] // ss, a.shape[1] // ss
    return a.reshape(h, ss, w, ss, *a.shape[2:]).mean(axis=(1, 3))


def round_rect_distance(x, y, x0, y0, x1, y1, radius):
    """Signed distance to a rounded rectangle: negative inside."""
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hw, hh = (x1 - x0) / 2.0, (y1 - y0) / 2.0
    qx = np.abs(x - cx) - (hw - radius)
    qy = np.abs(y - cy) - (hh - radius)
    outside = np.hypot(np.maximum(qx, 0.0), np.maximum(qy, 0.0))
    inside = np.minimum(np.maximum(qx, qy), 0.0)
    return outside + inside - radius


def coverage(signed_distance, softness=0.5):
    return np.clip(0.5 - signed_distance / (2.0 * softness), 0.0, 1.0)


def studio_environment(r, turquoise):
    """What a chrome part reflects: a soft box above to the upper left, a dim
    ceiling, the turquoise enclosure and the dark room around the horizon."""
    rz = r[..., 2]
    box_dir = normalise([-0.35, -0.55, 0.76])
    box = np.clip(np.einsum("...k,k->...", r, box_dir), -1.0, 1.0)
    soft_box = 1.6 * smoothstep(0.86, 0.97, box)
    side_dir = normalise([0.85, 0.1, 0.52])
    side = 0.45 * smoothstep(0.90, 0.985, np.clip(np.einsum("...k,k->...", r, side_dir), -1, 1))
    # The room is lit around mid height; the camera above and the floor are dark.
    ceiling = 0.10 + 0.30 * np.exp(-(((rz - 0.62) / 0.22) ** 2)) + 0.22 * smoothstep(0.2, 0.95, box)
    horizon = smoothstep(0.35, -0.05, rz)
    grey = ceiling + soft_box + side
    env = grey[..., None] * np.ones(3)
    floor = turquoise * 0.55 * smoothstep(0.1, -0.4, rz)[..., None] + 0.025
    env = env * (1.0 - horizon[..., None]) + floor * horizon[..., None]
    return env


def reflect_view(n):
    # View straight down the z axis; r = 2 (n.v) n - v with v = (0, 0, 1).
    nz = n[..., 2]
    r = 2.0 * nz[..., None] * n
    r[..., 2] -= 1.0
    return r


# ----------------------------------------------------------------------------- enclosure


def render_wood(rng, h, w):
    planks = [0, 170, 445, 690, h + 10]
    colour = np.zeros((h, w, 3))
    x, y = pixel_grid(w, h)
    dark = srgb_to_linear((24, 14, 9))
    mid = srgb_to_linear((52, 31, 18))
    light = srgb_to_linear((78, 48, 27))
    for i in range(len(planks) - 1):
        top, bottom = planks[i], planks[i + 1]
        warp = value_noise(rng, h, w, 90, 520, octaves=3) - 0.5
        period = 11.0 + 5.0 * rng.random()
        phase = rng.random() * 100.0
        u = (y + 60.0 * warp + 0.018 * (x - w / 2) * (rng.random() - 0.5) + phase) / period
        rings = 0.5 + 0.5 * np.sin(2.0 * np.pi * u)
        rings = rings ** 3.0
        fibres = value_noise(rng, h, w, 1.3, 140, octaves=2)
        figure = value_noise(rng, h, w, 60, 300, octaves=2)
        t = np.clip(0.25 + 0.45 * rings + 0.35 * (fibres - 0.5) + 0.35 * (figure - 0.5), 0.0, 1.0)
        plank = np.where(t[..., None] < 0.5, dark + (mid - dark) * (t[..., None] * 2.0),
                         mid + (light - mid) * (t[..., None] * 2.0 - 1.0))
        plank *= 0.85 + 0.3 * rng.random()
        band = (y >= top) & (y < bottom)
        colour[band] = plank[band]
    # Seams between planks: a dark groove with a faint lit lip below it.
    for seam in planks[1:-1]:
        d = np.abs(y - seam)
        colour *= (1.0 - 0.85 * np.exp(-(d / 1.3) ** 2))[..., None]
        colour *= (1.0 + 0.25 * np.exp(-((y - seam - 2.5) / 1.2) ** 2))[..., None]
    # A broad, dull reflection of the room in the oiled surface.
    glow = 0.85 + 0.3 * np.exp(-(((x - 0.3 * w) / (0.7 * w)) ** 2 + ((y - 0.2 * h) / (0.8 * h)) ** 2))
    return colour * glow[..., None]


def render_enclosure_background(rng):
    w, h = 1440, 800
    x, y = pixel_grid(w, h)
    x0, y0, x1, y1 = ENCLOSURE
    sd = round_rect_distance(x, y, x0, y0, x1, y1, ENCLOSURE_CORNER)
    inside = -sd
    body = coverage(sd, 0.6)

    # Outward direction of the outline, for the bevel normals.
    gy, gx = np.gradient(sd)
    glen = np.maximum(np.hypot(gx, gy), 1e-6)
    gx, gy = gx / glen, gy / glen
    t = np.clip((ENCLOSURE_BEVEL - inside) / ENCLOSURE_BEVEL, 0.0, 1.0)
    tilt = np.arcsin(t * 0.985)
    n = np.stack([np.sin(tilt) * gx, np.sin(tilt) * gy, np.cos(tilt)], axis=-1)

    # Large-scale unevenness of the cast lid and its paint.
    ripple = value_noise(rng, h, w, 160, 160, octaves=2) - 0.5
    n[..., 0] += 0.012 * ripple
    n[..., 1] += 0.012 * np.roll(ripple, 37, axis=0)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)

    # Lights and camera at a finite distance, so that the angles, and with them the
    # glitter, change across the lid the way they do in a photograph.
    pos = np.stack([x, y, np.zeros_like(x)], axis=-1)

    def towards(point):
        d = np.asarray(point, dtype=np.float64) - pos
        return d / np.linalg.norm(d, axis=-1, keepdims=True)

    key = towards(KEY_LIGHT_POS)
    fill = towards(FILL_LIGHT_POS)
    view = towards(CAMERA_POS)
    half_key = key + view
    half_key /= np.linalg.norm(half_key, axis=-1, keepdims=True)
    half_fill = fill + view
    half_fill /= np.linalg.norm(half_fill, axis=-1, keepdims=True)

    def dot(a, b):
        return np.einsum("...k,...k->...", a, b)

    base = srgb_to_linear(TURQUOISE_SRGB)
    mottle = value_noise(rng, h, w, 40, 40, octaves=3) - 0.5
    albedo = base[None, None, :] * (1.0 + 0.05 * mottle[..., None])

    key_dist = np.linalg.norm(np.asarray(KEY_LIGHT_POS) - pos, axis=-1)
    key_power = np.min(key_dist) / key_dist
    diffuse = 0.20 + 0.80 * np.clip(dot(n, key), 0.0, None) * key_power / 0.9
    diffuse += 0.15 * np.clip(dot(n, fill), 0.0, None)
    colour = albedo * diffuse[..., None] * 0.85

    # Metallic flakes under the clear coat. A dense field of tiny tilted flakes
    # gives the fine shimmer; sparse, sharper splats give the glints.
    tilt_x = gaussian_blur(rng.normal(0.0, 1.0, (h, w)), 0.65) * 0.9
    tilt_y = gaussian_blur(rng.normal(0.0, 1.0, (h, w)), 0.65) * 0.9
    nf = n.copy()
    nf[..., 0] += tilt_x
    nf[..., 1] += tilt_y
    nf /= np.linalg.norm(nf, axis=-1, keepdims=True)
    lobe = np.clip(dot(nf, half_key), 0.0, 1.0) ** 30 * key_power
    lobe += 0.5 * np.clip(dot(nf, half_fill), 0.0, 1.0) ** 30
    flake_tint = 0.9 * base / base.max() + 0.1
    colour += (0.42 * lobe)[..., None] * flake_tint * diffuse[..., None]

    count = 320000
    fx = rng.random(count) * w
    fy = rng.random(count) * h
    ix = np.clip(fx.astype(int), 0, w - 1)
    iy = np.clip(fy.astype(int), 0, h - 1)
    fn = n[iy, ix].copy()
    fn[:, 0] += rng.normal(0.0, 0.22, count)
    fn[:, 1] += rng.normal(0.0, 0.22, count)
    fn /= np.linalg.norm(fn, axis=1, keepdims=True)
    ck = np.clip(np.einsum("ik,ik->i", fn, half_key[iy, ix]), -1.0, 1.0)
    cf = np.clip(np.einsum("ik,ik->i", fn, half_fill[iy, ix]), -1.0, 1.0)
    # Small bright source plus the wider soft box around it.
    glint = np.exp(-((np.arccos(ck) / 0.045) ** 2)) + 0.12 * np.exp(-((np.arccos(ck) / 0.16) ** 2))
    glint += 0.45 * np.exp(-((np.arccos(cf) / 0.05) ** 2))
    glint *= body[iy, ix] * rng.random(count) ** 2 * key_power[iy, ix]
    impulses = np.zeros((h, w))
    # Spread each flake over its neighbours by its sub-pixel position.
    wx, wy = fx - ix - 0.5, fy - iy - 0.5
    for ox, oy in ((0, 0), (1, 0), (0, 1), (1, 1)):
        jx = np.clip(ix + np.where(wx >= 0, ox, -ox), 0, w - 1)
        jy = np.clip(iy + np.where(wy >= 0, oy, -oy), 0, h - 1)
        weight = (np.abs(wx) if ox else 1.0 - np.abs(wx)) * (np.abs(wy) if oy else 1.0 - np.abs(wy))
        np.add.at(impulses, (jy, jx), glint * weight)
    sparkle = gaussian_blur(impulses, 0.5) * 7.0
    halo = gaussian_blur(impulses, 2.0) * 1.6
    white = np.array([1.0, 1.0, 1.0])
    glint_col = np.where(sparkle[..., None] > 0.6, white, 0.5 * white + 0.5 * base / base.max())
    colour += sparkle[..., None] * glint_col + halo[..., None] * (0.6 * base + 0.1)

    # Clear coat: sharp reflection of the lights on the bevels, a broad one on the lid.
    specular = np.clip(dot(n, half_key), 0.0, 1.0) ** 120 * 1.6
    specular += 0.5 * np.clip(dot(n, half_fill), 0.0, 1.0) ** 120
    edge = 1.0 - smoothstep(0.0, ENCLOSURE_BEVEL, inside)
    colour += (specular * edge)[..., None]
    mirror = np.clip(dot(n, half_key), 0.0, 1.0)
    coat = 0.30 * mirror ** 900 + 0.025 * mirror ** 60
    colour += (coat * (1.0 - edge))[..., None]
    # The studio soft box seen in the clear coat: a large, soft-edged window of light.
    box_d = round_rect_distance(x, y, 60.0, -120.0, 700.0, 230.0, 90.0)
    window = gaussian_blur(coverage(box_d, 1.0), 55.0)
    colour += (0.05 * window * (1.0 - edge))[..., None] * (0.7 + 0.3 * base / base.max())
    # The vertical sides fall away into darkness.
    colour *= (0.35 + 0.65 * smoothstep(0.0, 5.0, inside))[..., None]

    # Soft shadow and contact shadow on the table.
    wood = render_wood(rng, h, w)
    mask = coverage(sd, 0.6)
    drop = gaussian_blur(np.roll(np.roll(mask, 9, axis=0), 4, axis=1), 11.0)
    contact = gaussian_blur(mask, 2.0)
    shade = 1.0 - np.clip(0.78 * drop + 0.55 * contact, 0.0, 0.93)
    wood *= shade[..., None]

    img = colour * body[..., None] + wood * (1.0 - body[..., None])
    # Lens vignette.
    r2 = ((x - w / 2) / (w * 0.75)) ** 2 + ((y - h / 2) / (h * 0.95)) ** 2
    img *= (1.0 - 0.22 * r2)[..., None]
    return to_bytes(linear_to_srgb(img), rng)


# ----------------------------------------------------------------------------- captions


def fitted_font_size(texts_boxes, font_path, pad_x, pad_y, scale):
    """Largest font size at which every text fits its box less padding."""
    probe = ImageFont.truetype(font_path, 200)
    best = None
    for text, (bx, by, bw, bh) in texts_boxes:
        l, t, r, b = probe.getbbox(text)
        fit_w = (bw * scale - 2 * pad_x) / (r - l) * 200
        fit_h = (bh * scale - 2 * pad_y) / (b - t) * 200
        size = min(fit_w, fit_h)
        best = size if best is None else min(best, size)
    return best


def render_caption_overlay(scale=2, ss=4):
    w, h = 720 * scale, 400 * scale
    tape = Image.new("L", (w * ss, h * ss), 0)
    letters = Image.new("L", (w * ss, h * ss), 0)
    tape_draw = ImageDraw.Draw(tape)
    letter_draw = ImageDraw.Draw(letters)

    groups = {}
    for text, box, group in CAPTIONS:
        groups.setdefault(group, []).append((text, box))
    # Shared letter heights per group keep the tape lettering consistent; the cap
    # heights that the padding leaves are what the boxes were laid out for.
    sizes = {
        "switch": fitted_font_size(groups["switch"], CAPTION_FONT, 4.0, 9.0, scale),
        "knob": fitted_font_size(groups["knob"], CAPTION_FONT, 7.0, 17.0, scale),
        "name": fitted_font_size(groups["name"], NAME_FONT, 22.0, 18.0, scale),
    }

    for text, (bx, by, bw, bh), group in CAPTIONS:
        x0, y0 = bx * scale * ss, by * scale * ss
        x1, y1 = (bx + bw) * scale * ss - 1, (by + bh) * scale * ss - 1
        radius = (3.0 if group != "name" else 5.0) * scale * ss
        tape_draw.rounded_rectangle((x0, y0, x1, y1), radius=radius, fill=255)
        font_path = NAME_FONT if group == "name" else CAPTION_FONT
        font = ImageFont.truetype(font_path, int(round(sizes[group] * ss)))
        l, t, r, b = font.getbbox(text)
        if group != "name":
            # Centre on the cap height so that every strip reads on one line.
            _, ct, _, cb = font.getbbox("H")
            t, b = ct, cb
        tx = (x0 + x1) / 2.0 - (l + r) / 2.0
        ty = (y0 + y1) / 2.0 - (t + b) / 2.0
        letter_draw.text((tx, ty), text, font=font, fill=255)
        if group == "name":
            inset = 5 * scale * ss
            line = max(1, int(1.5 * scale * ss))
            letter_draw.rounded_rectangle((x0 + inset, y0 + inset, x1 - inset, y1 - inset),
                                          radius=radius * 0.6, outline=255, width=line)

    tape_a = np.asarray(tape, dtype=np.float64) / 255.0
    letter_a = np.asarray(letters, dtype=np.float64) / 255.0
    alpha = downsample(tape_a * (1.0 - letter_a), ss)
    out = np.zeros((h, w, 4), dtype=np.uint8)
    out[..., 0], out[..., 1], out[..., 2] = TAPE_RGB
    out[..., 3] = np.clip(np.floor(alpha * 255.0 + 0.5), 0, 255).astype(np.uint8)
    out[out[..., 3] == 0, :3] = 0
    return out


# ----------------------------------------------------------------------------- knob


KNOB_FACE_SIZE = (521, 527)
KNOB_RADIUS = 257.0


def render_knob_face(rng, ss=3):
    w, h = KNOB_FACE_SIZE
    x, y = pixel_grid(w, h, ss)
    cx, cy = w / 2.0, h / 2.0
    dx, dy = x - cx, y - cy
    r = np.hypot(dx, dy)
    theta = np.arctan2(dx, -dy)  # clockwise from 12 o'clock
    ux, uy = dx / np.maximum(r, 1e-6), dy / np.maximum(r, 1e-6)  # outward
    tx, ty = -uy, ux  # clockwise tangent
    R = KNOB_RADIUS
    rr = r / R

    teeth = 48
    phase = (theta * teeth / (2.0 * np.pi)) % 1.0
    tri = 1.0 - np.abs(2.0 * phase - 1.0)  # 0 in the grooves, 1 on the ridges
    crest = np.clip(tri, 0.0, 1.0) ** 0.6
    outer = R - 3.5 * (1.0 - crest)
    alpha = np.clip((outer - r) * ss / 1.5 + 0.5, 0.0, 1.0)

    nx = np.zeros_like(r)
    ny = np.zeros_like(r)
    nz = np.ones_like(r)
    occlusion = np.ones_like(r)

    # Knurled conical skirt: ridge flanks tilt sideways, the cone tilts outward.
    skirt = rr >= 0.80
    flank = np.sign(phase - 0.5) * smoothstep(0.0, 0.35, np.abs(2.0 * phase - 1.0)) * 0.75
    radial = 0.75 + 0.9 * smoothstep(0.86, 1.0, rr)
    nx = np.where(skirt, radial * ux + flank * tx, nx)
    ny = np.where(skirt, radial * uy + flank * ty, ny)
    occlusion = np.where(skirt, 0.45 + 0.55 * crest, occlusion)

    # Polished chamfer between the top and the skirt.
    chamfer = (rr >= 0.735) & (rr < 0.80)
    cslope = 0.45 + 0.25 * smoothstep(0.735, 0.80, rr)
    nx = np.where(chamfer, cslope * ux, nx)
    ny = np.where(chamfer, cslope * uy, ny)

    # Top: very slightly domed, with fine turning marks.
    top = rr < 0.735
    dome = 0.10 * rr
    nx = np.where(top, dome * ux, nx)
    ny = np.where(top, dome * uy, ny)
    norm = np.sqrt(nx * nx + ny * ny + nz * nz)
    nx, ny, nz = nx / norm, ny / norm, nz / norm
    tilt = np.arccos(np.clip(nz, -1.0, 1.0))

    radial_noise = rng.random(4096)
    rings = np.interp(r * 6.0, np.arange(4096), radial_noise)
    rings = gaussian_blur(rings, 0.6)

    # Light that is the same from every side, so nothing moves when the face turns.
    albedo = 0.020 + 0.008 * (rings - 0.5) * top
    diffuse = 0.35 + 0.65 * nz
    ring_light = 0.8 * np.exp(-((tilt - 0.52) / 0.16) ** 2)
    broad = np.exp(-((tilt - 0.9) / 0.35) ** 2)
    specular = 0.30 * ring_light * (chamfer | skirt) + 0.08 * broad * skirt
    specular += 0.016 * top * (0.5 + 1.0 * rings)
    # The crest of every ridge catches a thin line of light.
    specular += skirt * 0.22 * smoothstep(0.80, 0.97, tri) * smoothstep(0.80, 0.86, rr)
    # One flank of each tooth faces the key light a little more than the other.
    specular += skirt * 0.035 * (phase < 0.5) * smoothstep(0.82, 0.9, rr)
    value = (albedo * diffuse + specular) * occlusion
    # Dark line where the chamfer meets the top and the skirt.
    for edge, width in ((0.735, 0.006), (0.80, 0.005)):
        value *= 1.0 - 0.7 * np.exp(-(((rr - edge) / width) ** 2))
    value *= 1.0 - 0.5 * smoothstep(0.95, 1.0, rr)

    colour = np.stack([value, value * 1.0, value * 1.04], axis=-1)

    # Painted pointer line at 12 o'clock, in a shallow engraved groove.
    half_width = 6.5
    px = np.abs(dx)
    along = -dy
    inner, outer_end = 0.20 * R, 0.71 * R
    seg = np.clip(along, inner, outer_end)
    dist = np.hypot(px, along - seg)
    paint = np.clip((half_width - dist) * ss / 1.5 + 0.5, 0.0, 1.0) * (along > 0)
    groove = np.clip((half_width + 2.0 - dist) * ss / 1.5 + 0.5, 0.0, 1.0) * (along > 0)
    colour *= (1.0 - 0.6 * groove)[..., None]
    paint_shade = 0.78 + 0.12 * (1.0 - dist / half_width) + 0.02 * (rings - 0.5)
    pointer = np.array([0.92, 0.91, 0.86])
    colour = colour * (1.0 - paint[..., None]) + (pointer * paint_shade[..., None]) * paint[..., None]

    return finish_rgba(colour * alpha[..., None], alpha, ss, rng)


def render_knob_shading(rng, ss=3):
    w, h = KNOB_FACE_SIZE
    x, y = pixel_grid(w, h, ss)
    cx, cy = w / 2.0, h / 2.0
    R = KNOB_RADIUS - 1.0
    r = np.hypot(x - cx, y - cy) / R
    # Lightest a little towards the light, falling to black at the rim.
    rl = np.hypot(x - (cx - 0.12 * R), y - (cy - 0.20 * R)) / R
    value = 0.15 * (1.0 - smoothstep(0.0, 1.25, rl)) ** 1.3
    value *= 1.0 - smoothstep(0.80, 1.0, r)
    alpha = np.clip((R - r * R) * ss / 1.5 + 0.5, 0.0, 1.0)
    return finish_rgba((value * alpha)[..., None] * np.ones(3), alpha, ss, rng)


def render_knob_sheen(rng, ss=3):
    w, h = 363, 367
    x, y = pixel_grid(w, h, ss)
    cx, cy = w / 2.0, h / 2.0
    R = KNOB_RADIUS / KNOB_FACE_SIZE[1] * h - 0.5
    dx, dy = x - cx, y - cy
    r = np.hypot(dx, dy)
    ang = np.arctan2(dy, dx)
    # Concentric turning grooves; their highlight runs radially along the light's
    # axis, the way spun metal shows a bow tie of light.
    grooves = np.interp(r * 4.0, np.arange(4096), rng.random(4096))
    light_axis = math.atan2(KEY_LIGHT_POS[1] - 400.0, KEY_LIGHT_POS[0] - 720.0)
    bow = np.abs(np.cos(ang - light_axis)) ** 6
    cross = np.abs(np.sin(ang - light_axis)) ** 14
    centre = np.exp(-(r / (0.22 * R)) ** 2)
    value = 0.30 + 0.45 * bow + 0.15 * cross + 0.55 * centre
    value *= 0.75 + 0.5 * grooves
    value = np.clip(value, 0.0, 1.0)
    edge = np.clip((R - r) * ss / 1.5 + 0.5, 0.0, 1.0)
    alpha = 0.30 * edge * (1.0 - 0.5 * smoothstep(0.9, 1.0, r / R))
    # Slightly cool, like polished aluminium.
    tint = np.array([0.97, 0.985, 1.0])
    return finish_rgba((value * alpha)[..., None] * tint, alpha, ss, rng)


def render_knob_shadow(rng):
    w, h = 591, 573
    x, y = pixel_grid(w, h)
    r = np.hypot(x - w / 2.0, y - h / 2.0)
    outer = h / 2.0 - 1.0
    fade = w / 12.0
    alpha = 1.0 - smoothstep(outer - fade, outer, r)
    out = np.zeros((h, w, 4), dtype=np.uint8)
    out[..., 3] = to_bytes(alpha, rng)
    out[r >= outer, 3] = 0
    return out


# ----------------------------------------------------------------------------- toggle switch


def hexagon_distance(x, y, across_flats, rotation):
    """Signed distance to a regular hexagon, negative inside."""
    d = np.full(x.shape, -np.inf)
    for k in range(6):
        a = rotation + k * np.pi / 3.0
        d = np.maximum(d, x * np.cos(a) + y * np.sin(a) - across_flats / 2.0)
    return d


def render_switch(rng, lever_angle_deg, ss=4):
    size = 200
    x, y = pixel_grid(size, size, ss)
    c = size / 2.0
    dx, dy = x - c, y - c
    r = np.hypot(dx, dy)
    ux, uy = dx / np.maximum(r, 1e-6), dy / np.maximum(r, 1e-6)
    turquoise = srgb_to_linear(TURQUOISE_SRGB)

    # Premultiplied colour and coverage, built up back to front.
    colour = np.zeros(x.shape + (3,))
    alpha = np.zeros(x.shape)

    def shade(n):
        n = n / np.linalg.norm(n, axis=-1, keepdims=True)
        env = studio_environment(reflect_view(n), turquoise)
        return env * np.array([0.82, 0.84, 0.86])

    def put(mask, col):
        m = mask[..., None]
        colour[:] = colour * (1.0 - m) + col * m
        alpha[:] = alpha * (1.0 - mask) + mask

    def normal_from(tilt, dirx, diry):
        return np.stack([np.sin(tilt) * dirx, np.sin(tilt) * diry, np.cos(tilt)], axis=-1)

    # Hex nut with the round chamfer across its corners.
    rot = np.deg2rad(12.0)
    flats = 118.0
    hd = hexagon_distance(dx, dy, flats, rot)
    nut = np.clip(-hd * ss / 1.5 + 0.5, 0.0, 1.0)
    chamfer_r = flats / 2.0 - 2.0
    nt = 0.36 * smoothstep(chamfer_r - 1.0, chamfer_r + 1.0, r) + 0.9 * smoothstep(-2.5, 0.0, hd)
    ncol = shade(normal_from(np.clip(nt, 0, 1.3), ux, uy))
    # Turning marks on the flat of the nut.
    marks = np.interp(r * 5.0, np.arange(2048), rng.random(2048))
    ncol *= (0.9 + 0.2 * marks)[..., None]
    # Threaded bushing end and the hole the lever rises from.
    bush_r = 31.0
    bushing = np.clip((bush_r - r) * ss / 1.5 + 0.5, 0.0, 1.0)
    threads = 0.5 + 0.5 * np.sin(r * 2.0 * np.pi / 3.2)
    bt = 0.25 + 0.35 * threads + 0.5 * smoothstep(bush_r - 3.0, bush_r, r)
    bcol = shade(normal_from(bt, ux, uy))
    hole_r = 19.0
    hole = np.clip((hole_r - r) * ss / 1.5 + 0.5, 0.0, 1.0)
    hcol = np.zeros(x.shape + (3,)) + 0.012

    # Lever: a tapered chrome rod tilted towards its throw, with a rounded tip.
    a = np.deg2rad(lever_angle_deg)
    ax, ay = math.cos(a), -math.sin(a)  # screen y grows downwards
    beta = np.deg2rad(58.0)
    length = 92.0
    axis3 = np.array([ax * math.sin(beta), ay * math.sin(beta), math.cos(beta)])
    up = np.array([0.0, 0.0, 1.0]) - axis3[2] * axis3
    up /= np.linalg.norm(up)
    side = np.cross(axis3, up)
    reach = length * math.sin(beta)
    t = np.clip((dx * ax + dy * ay) / reach, 0.0, 1.0)
    across = dx * (-ay) + dy * ax
    radius = 9.0 + 5.0 * t ** 1.5
    px_, py_ = dx - t * reach * ax, dy - t * reach * ay
    dist = np.hypot(px_, py_)
    rod = np.clip((radius - dist) * ss / 1.5 + 0.5, 0.0, 1.0) * ((dx * ax + dy * ay) > -12.0)
    s = np.clip(across / radius, -0.999, 0.999)
    sign = 1.0 if side[0] * (-ay) + side[1] * ax >= 0.0 else -1.0
    psi = np.arcsin(s) * sign
    rn = np.cos(psi)[..., None] * up + np.sin(psi)[..., None] * side
    # Rounded tip: a ball at the end of the rod.
    tip_r = 15.5
    tdx, tdy = dx - reach * ax, dy - reach * ay
    td = np.hypot(tdx, tdy)
    tip = np.clip((tip_r - td) * ss / 1.5 + 0.5, 0.0, 1.0)
    tz = np.sqrt(np.clip(1.0 - (td / tip_r) ** 2, 0.0, 1.0))
    tn = np.stack([tdx / tip_r, tdy / tip_r, tz], axis=-1)
    lever_n = np.where((td < tip_r)[..., None], tn, rn)
    lever = np.maximum(rod, tip)
    lcol = shade(lever_n)

    # Soft shadow of the whole part on the enclosure below it.
    silhouette = np.maximum(nut, lever)
    sil = downsample(silhouette, ss)
    shifted = np.roll(np.roll(sil, 6, axis=0), 3, axis=1)
    lever_small = downsample(lever, ss)
    lever_shadow = np.roll(np.roll(lever_small, 14, axis=0), 6, axis=1)
    shadow = np.clip(0.55 * gaussian_blur(shifted, 4.0) + 0.45 * gaussian_blur(lever_shadow, 3.0), 0, 0.75)
    shadow_big = np.repeat(np.repeat(shadow, ss, axis=0), ss, axis=1)
    put(shadow_big, np.zeros(x.shape + (3,)))

    put(nut, ncol)
    put(bushing, bcol)
    put(hole, hcol)
    # The lever's own shadow across the nut.
    ls = gaussian_blur(np.roll(np.roll(lever_small, 9, axis=0), 4, axis=1), 2.5)
    ls = np.repeat(np.repeat(ls, ss, axis=0), ss, axis=1)
    colour *= (1.0 - 0.55 * np.clip(ls, 0, 1) * (1.0 - lever))[..., None]
    put(lever, lcol)

    return finish_rgba(colour, alpha, ss, rng)


# ----------------------------------------------------------------------------- LEDs


def render_led(rng, lit, ss=8):
    size = 35
    x, y = pixel_grid(size, size, ss)
    c = size / 2.0
    dx, dy = x - c, y - c
    frame_half, lens_half = 12.0, 8.5
    frame_d = round_rect_distance(x, y, c - frame_half, c - frame_half, c + frame_half, c + frame_half, 2.5)
    lens_d = round_rect_distance(x, y, c - lens_half, c - lens_half, c + lens_half, c + lens_half, 1.0)
    frame = np.clip(-frame_d * ss / 1.5 + 0.5, 0.0, 1.0)
    lens = np.clip(-lens_d * ss / 1.5 + 0.5, 0.0, 1.0)

    # Black plastic bezel, bevelled, lit from the upper left.
    bevel = np.clip(-frame_d / 3.5, 0.0, 1.0)
    facing = np.clip(-(dx + 1.6 * dy) / (np.hypot(dx, dy) + 1e-6), -1, 1)
    frame_col = 0.018 + 0.04 * (1.0 - bevel) * (0.5 + 0.5 * facing)
    colour = np.stack([frame_col, frame_col, frame_col * 1.05], axis=-1)
    # Shadow of the bezel lip falling into the lens well.
    lip = np.exp(-np.maximum(-lens_d, 0.0) / 1.2) * smoothstep(-0.3, 0.3, -lens_d)

    diffuser = value_noise(rng, size * ss, size * ss, 3.0 * ss, 3.0 * ss) - 0.5
    core = np.exp(-((dx / 7.0) ** 2 + (dy / 7.0) ** 2))
    if lit:
        hot = np.array([1.0, 0.36, 0.16])
        red = np.array([0.95, 0.035, 0.015])
        lens_col = red + (hot - red) * (core ** 2.5)[..., None]
        lens_col *= (1.0 + 0.10 * diffuser)[..., None]
        lens_col *= (1.0 - 0.35 * lip)[..., None]
    else:
        dark = np.array([0.080, 0.0045, 0.003])
        lens_col = dark * (1.0 + 0.5 * diffuser + 0.4 * core)[..., None]
        lens_col *= (1.0 - 0.6 * lip)[..., None]
    # Reflection of the soft box in the lens face.
    gloss = smoothstep(0.0, 1.0, -(dx + dy) / 14.0) * 0.06
    spot = np.exp(-(((dx + 4.0) / 3.0) ** 2 + ((dy + 4.5) / 1.8) ** 2)) * 0.35
    lens_col = lens_col + ((gloss + spot) * lens)[..., None]

    colour = colour * (1.0 - lens[..., None]) + lens_col * lens[..., None]
    alpha = frame.copy()
    # Faint shadow of the bezel on the enclosure.
    shadow_d = round_rect_distance(x, y, c - frame_half + 0.5, c - frame_half + 1.5, c + frame_half + 1.0,
                                   c + frame_half + 2.0, 3.0)
    shadow = 0.45 * np.clip(1.0 - shadow_d / 2.0, 0.0, 1.0) * (1.0 - frame)
    if lit:
        glow_d = np.maximum(frame_d, 0.0)
        glow = 0.95 * np.exp(-glow_d / 3.2) * (1.0 - frame)
        glow_col = np.array([1.0, 0.42, 0.08])
        # Light spilling out also warms the bezel edge.
        colour += (0.10 * np.exp(-np.maximum(-frame_d, 0.0) / 1.0) * frame)[..., None] * glow_col
        total = glow + shadow * (1.0 - glow)
        colour = colour * frame[..., None] + glow_col * glow[..., None]
        alpha = frame + total
    else:
        colour = colour * frame[..., None]
        alpha = frame + shadow
    return finish_rgba(colour, alpha, ss, rng)


# ----------------------------------------------------------------------------- preview


def premultiplied(img):
    a = np.asarray(img.convert("RGBA"), dtype=np.float64) / 255.0
    a[..., :3] = srgb_to_linear(a[..., :3] * 255.0) * a[..., 3:4]
    return a


def draw_layer(canvas, img, left, top, width, height, opacity=1.0, angle=0.0, pivot=None):
    """Draws img scaled into (left, top, width, height) of the canvas, optionally
    rotated clockwise by angle about pivot, composited with the given opacity."""
    tw, th = max(1, int(round(width))), max(1, int(round(height)))
    scaled = img.convert("RGBA")
    if (tw, th) != img.size:
        scaled = scaled.resize((tw, th), Image.LANCZOS)
    sx, sy = width / tw, height / th
    src = premultiplied(scaled)
    H, W = canvas.shape[:2]
    px, py = pivot if pivot is not None else (0.0, 0.0)
    ca, sa = math.cos(angle), math.sin(angle)
    # Output pixel -> source pixel: undo the rotation, then the placement.
    a_ = ca / sx
    b_ = sa / sx
    c_ = (-ca * px - sa * py + px - left) / sx
    d_ = -sa / sy
    e_ = ca / sy
    f_ = (sa * px - ca * py + py - top) / sy
    layer = np.zeros((H, W, 4))
    for k in range(4):
        band = Image.fromarray(src[..., k].astype(np.float32), "F")
        out = band.transform((W, H), Image.AFFINE, (a_, b_, c_, d_, e_, f_), resample=Image.BICUBIC)
        layer[..., k] = np.asarray(out, dtype=np.float64)
    layer = np.clip(layer, 0.0, None)
    layer[..., 3] = np.clip(layer[..., 3], 0.0, 1.0)
    layer *= opacity
    canvas[:] = layer + canvas * (1.0 - layer[..., 3:4])


def fit_centred(img, left, top, side):
    w, h = img.size
    s = min(side / w, side / h)
    return left + (side - w * s) / 2.0, top + (side - h * s) / 2.0, w * s, h * s


def compose_preview(images, scale, knob_positions, switch_states):
    W, H = 720 * scale, 400 * scale
    canvas = np.zeros((H, W, 4))
    draw_layer(canvas, images["enclosure_background"], 0, 0, W, H)
    draw_layer(canvas, images["caption_overlay"], 0, 0, W, H)
    for (x, y, w, h), p in zip(KNOBS, knob_positions):
        x, y, w, h = x * scale, y * scale, w * scale, h * scale
        size = min(w, h)
        rad = size / 2.0
        cx, cy = x + w / 2.0, y + size / 2.0
        d = 1.13 * size
        shadow = images["knob_shadow"]
        draw_layer(canvas, shadow, *fit_centred(shadow, cx - d / 2, cy + 0.02 * size - d / 2, d), opacity=0.7)
        angle = 1.2 * math.pi + p * 1.6 * math.pi
        for name, opacity, turns in (("knob_face", 1.0, True), ("knob_shading", 0.35, False),
                                     ("knob_sheen", 0.25, False)):
            img = images[name]
            draw_layer(canvas, img, *fit_centred(img, cx - rad, cy - rad, size), opacity=opacity,
                       angle=angle if turns else 0.0, pivot=(cx, cy))
    for (x, y, w, h), on in zip(SWITCHES, switch_states):
        img = images["switch_on"] if on else images["switch_off"]
        hh = h * scale
        s = hh / img.size[1] if img.size[1] > hh else 1.0
        draw_layer(canvas, img, x * scale, y * scale + hh / 2 - img.size[1] * s / 2, img.size[0] * s,
                   img.size[1] * s)
    for (x, y, w, h), on in zip(LEDS, (switch_states[1], switch_states[2], switch_states[3])):
        img = images["led_on"] if on else images["led_off"]
        draw_layer(canvas, img, *fit_centred(img, x * scale, y * scale, w * scale))
    # The Info button: a tape-coloured strip with white serif lettering.
    bx, by, bw, bh = [v * scale for v in INFO_BUTTON]
    strip = Image.new("RGBA", (bw, bh), (0x34, 0x20, 0x01, 255))
    font = ImageFont.truetype(INFO_FONT, int(round(bh * 0.55 * 0.85)))
    dr = ImageDraw.Draw(strip)
    dr.text((bw / 2, bh / 2), "Info", font=font, fill=(255, 255, 255, 255), anchor="mm")
    draw_layer(canvas, strip, bx, by, bw, bh)
    rgb = canvas[..., :3] / np.maximum(canvas[..., 3:4], 1e-6)
    return Image.fromarray(np.clip(np.floor(linear_to_srgb(rgb) * 255 + 0.5), 0, 255).astype(np.uint8), "RGB")


# ----------------------------------------------------------------------------- main


def render_all():
    return {
        "enclosure_background": Image.fromarray(render_enclosure_background(np.random.default_rng(8)), "RGB"),
        "caption_overlay": Image.fromarray(render_caption_overlay(), "RGBA"),
        "knob_face": Image.fromarray(render_knob_face(np.random.default_rng(0)), "RGBA"),
        "led_off": Image.fromarray(render_led(np.random.default_rng(3), lit=False), "RGBA"),
        "led_on": Image.fromarray(render_led(np.random.default_rng(3), lit=True), "RGBA"),
        "knob_sheen": Image.fromarray(render_knob_sheen(np.random.default_rng(5)), "RGBA"),
        "knob_shadow": Image.fromarray(render_knob_shadow(np.random.default_rng(6)), "RGBA"),
        "knob_shading": Image.fromarray(render_knob_shading(np.random.default_rng(7)), "RGBA"),
        "switch_off": Image.fromarray(render_switch(np.random.default_rng(9), 140.0), "RGBA"),
        "switch_on": Image.fromarray(render_switch(np.random.default_rng(9), 0.0), "RGBA"),
    }


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Render Dravenhold's editor artwork.")
    parser.add_argument("--out", default=os.path.normpath(os.path.join(here, "..", "..", "Resources")))
    parser.add_argument("--preview", default=None, help="also write a composed editor picture here")
    args = parser.parse_args(argv)

    images = render_all()
    os.makedirs(args.out, exist_ok=True)
    for name, img in images.items():
        img.save(os.path.join(args.out, name + ".png"), compress_level=9)
    if args.preview:
        knobs = (0.5, 0.3, 0.62, 0.75, 0.45, 0.5, 0.2)
        switches = (False, True, False, True, True)
        compose_preview(images, 1, knobs, switches).save(args.preview)
        root, ext = os.path.splitext(args.preview)
        compose_preview(images, 2, knobs, switches).save(root + "@2x" + ext)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
