"""Judges a screenshot of another build's Standalone (Windows under Wine, arm64 under qemu) against the
x86-64 Linux editor's own picture.

  check_screenshot.py SCREEN REFERENCE

The editor's face must be on the screen (found by exact runs of its artwork's pixels), the reference's
dominant colours present there, and 98% of its pixels within 24 levels of the reference: the labels
and the Info button's text, drawn through GDI under MinGW and through FreeType on Linux, must land
where the Linux picture has them."""
import subprocess
import sys
from collections import Counter


def load(path):
    width, height = map(int, subprocess.check_output(["identify", "-format", "%w %h", path + "[0]"]).split())
    raw = subprocess.check_output(["convert", path + "[0]", "-alpha", "off", "-depth", "8", "rgb:-"])
    return width, height, raw


def pixel(image, x, y):
    width, _, raw = image
    i = 3 * (y * width + x)
    return raw[i], raw[i + 1], raw[i + 2]


def locate(screen, reference):
    """Where the reference's top-left corner sits on the screen, found by exact runs of its pixels."""
    sw, sh, sraw = screen
    rw, rh, rraw = reference
    probes = [(x, y) for y in (4, rh // 4, rh // 2, 3 * rh // 4, rh - 5) for x in (8, rw // 3, 2 * rw // 3)]
    run = 16

    def segment(image, x, y):
        width, _, raw = image
        i = 3 * (y * width + x)
        return raw[i:i + 3 * run]

    votes = Counter()
    for px, py in probes:
        wanted = segment(reference, px, py)
        start = sraw.find(wanted)
        hits = 0
        while start >= 0 and hits < 50:
            if start % 3 == 0:
                sy, sx = divmod(start // 3, sw)
                ox, oy = sx - px, sy - py
                if 0 <= ox <= sw - rw and 0 <= oy <= sh - rh:
                    votes[(ox, oy)] += 1
            hits += 1
            start = sraw.find(wanted, start + 1)
    if not votes:
        return None
    offset, count = votes.most_common(1)[0]
    return offset if count >= len(probes) // 3 else None


# Where text sits, laid out by the editor. The fonts differ (GDI under MinGW, FreeType on Linux), so text
# is judged by its ink: pixels far from the area's own background, in about the amount Linux draws there.
TEXT_AREAS = {"Info button": (160, 20, 56, 22)}


def ink_pixels(image, area, offset, background):
    ax, ay, aw, ah = area
    ox, oy = offset
    return sum(max(abs(p - q) for p, q in zip(pixel(image, ox + x, oy + y), background)) > 80
               for y in range(ay, ay + ah) for x in range(ax, ax + aw))


def quantised(colour):
    return tuple(c // 32 for c in colour)


def compare_face(screen, reference, offset):
    ox, oy = offset
    rw, rh, _ = reference
    close, ref_colours, shown_colours = 0, Counter(), Counter()
    for y in range(rh):
        for x in range(rw):
            a, b = pixel(reference, x, y), pixel(screen, ox + x, oy + y)
            ref_colours[quantised(a)] += 1
            shown_colours[quantised(b)] += 1
            close += max(abs(p - q) for p, q in zip(a, b)) <= 24
    fraction = close / (rw * rh)
    ok = fraction >= 0.98
    for name, area in TEXT_AREAS.items():
        ax, ay, aw, ah = area
        background = Counter(pixel(reference, x, y) for y in range(ay, ay + ah)
                             for x in range(ax, ax + aw)).most_common(1)[0][0]
        expected = ink_pixels(reference, area, (0, 0), background)
        shown = ink_pixels(screen, area, offset, background)
        print(f"{name}: {shown} text pixels, {expected} on Linux", file=sys.stderr)
        ok = ok and 0.5 * expected <= shown <= 2 * expected
    for colour, count in ref_colours.most_common(4):
        present = shown_colours[colour] / count
        if present < 0.5:
            print(f"dominant colour {colour} (x32) shows on {present:.0%} of its reference area", file=sys.stderr)
            ok = False
    print(f"editor face at {offset}: {fraction:.1%} of its pixels within 24 levels of the Linux picture",
          file=sys.stderr)
    return ok


def main(screen_path, reference_path):
    screen, reference = load(screen_path), load(reference_path)
    offset = locate(screen, reference)
    if offset is None:
        print(f"{reference_path} not found on {screen_path}", file=sys.stderr)
        return 1
    return 0 if compare_face(screen, reference, offset) else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
