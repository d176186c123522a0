#!/usr/bin/python3
"""The DAW stage's audio side: lays the DI clip into Ardour's placeholder takes, and checks Ardour's
bounces against dravenhold-render on the same input.

  daw_check.py place REPORT SESSION DI.wav CLIP_DIR
  daw_check.py check REPORT SESSION REFERENCE_DIR FORMAT
  daw_check.py preset REPORT SESSION REFERENCE.wav PRESET_LIST

The preset check: Ardour lists every factory preset that PRESET_LIST (dravenhold-render --list-presets)
names and nothing else, and the stereo track, with one applied, sounds as dravenhold-render --preset does
on its clip.

REPORT holds the "key value" lines that session.lua wrote. Instances differ in their analog noise
floor, so audio is compared by correlation, lag and level (tests/support/audio_compare.py)."""
import glob
import os
import re
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from audio_compare import Checks, best_lag, juce_base64_decode, read_wav, rms_db, write_float_wav  # noqa: E402


def read_report(path):
    values = {}
    for line in open(path, encoding="utf-8"):
        key, _, value = line.rstrip("\n").partition(" ")
        values[key] = value
    return values


def audio_folder(session):
    return os.path.join(session, "interchange", os.path.basename(session.rstrip("/")), "audiofiles")


def place(report, session, di_path, clip_dir):
    """Each take becomes the DI clip, cut to the take's length; the clips are also written to clip_dir
    as <track>.wav, the input of the reference renders."""
    di, rate = read_wav(di_path)
    for track, count in (("mono", 1), ("stereo", 2)):
        length = int(report[track + ".take"])
        clip = np.zeros((count, length))
        for channel in range(count):
            source = di[min(channel, len(di) - 1)]
            clip[channel, :min(length, len(source))] = source[:length]
            write_float_wav(os.path.join(audio_folder(session), report[track + ".take.%d" % channel]), clip[channel], rate)
        write_float_wav(os.path.join(clip_dir, track + ".wav"), clip, rate)


# What session.lua dials in, over the defaults; the saved session has 4x oversampling on.
EXPECTED = {"gain": 12, "hp": 100, "tone": 0.6, "drive": 15, "out": -6, "temp": 45, "volt": 9, "volt300": 1,
            "osEnable": 1, "instLine": 0, "boost": 1, "osX4": 1}


def lv2_saved_states(session):
    """The parameter values in each LV2 state that Ardour keeps in the session (the latest per plug-in):
    the framework's own base64 of our saved-state block."""
    states = []
    for plugin in sorted(glob.glob(os.path.join(session, "plugins", "*"))):
        folders = sorted(glob.glob(os.path.join(plugin, "state*")), key=lambda f: int(re.sub(r"\D", "", os.path.basename(f))))
        found = re.search(r':StateString> "(\d+\.[^"]*)"', open(os.path.join(folders[-1], "state.ttl")).read())
        block = juce_base64_decode(found.group(1))
        states.append({k: float(v) for k, v in re.findall(r'<PARAM id="(\w+)" value="([^"]*)"', block[8:].decode())})
    return states


def check(report, session, reference_dir, fmt):
    checks = Checks()
    folder = audio_folder(session)

    def bounced(key):
        name = report.get(key)
        if name is None or name == "failed":
            return None
        return read_wav(os.path.join(folder, name))[0][0]

    for track in ("mono", "stereo"):
        checks.expect(report.get("%s.plugin.inputs" % track) is not None, "%s %s track: plug-in inserted" % (fmt, track))
        for mode in ("x1", "x4"):
            ref, _ = read_wav(os.path.join(reference_dir, "%s-%s.wav" % (track, mode)))
            plugin = [bounced("%s.%s.plugin.%d" % (track, mode, c)) for c in range(2)]
            plugin = [p for p in plugin if p is not None]
            what = "%s %s track, %s:" % (fmt, track, "4x oversampling" if mode == "x4" else "no oversampling")
            checks.expect(len(plugin) > 0, what + " the plug-in's output was bounced")
            for c, out in enumerate(plugin):
                lag, corr = best_lag(ref[c], out)
                level = rms_db(out) - rms_db(ref[c])
                checks.expect(rms_db(out) > -40.0, "%s channel %d sounds (%.1f dBFS)" % (what, c, rms_db(out)))
                checks.expect(lag == 0 and corr > 0.99,
                              "%s channel %d lines up with dravenhold-render (lag %d, correlation %.6f)" % (what, c, lag, corr))
                checks.expect(abs(level) < 0.5, "%s channel %d level matches dravenhold-render (%+.2f dB)" % (what, c, level))
            # The panned outputs can carry a stray silent chunk from Ardour's own bounce: judge levels only.
            mains = [bounced("%s.%s.mainouts.%d" % (track, mode, c)) for c in range(2)]
            for c, out in enumerate(mains):
                loud = out is not None and plugin and rms_db(out) > max(-40.0, rms_db(plugin[0]) - 12.0)
                checks.expect(bool(loud), "%s output channel %d carries the processed guitar (%s dBFS)" % (
                    what, c, "%.1f" % rms_db(out) if out is not None else "none"))
        checks.expect(report.get("%s.latency" % track) == "121",
                      "%s %s track: 4x oversampling reported as %s samples" % (fmt, track, report.get("%s.latency" % track)))

        # The values Ardour shows, before saving and in a session reopened in a new process, and its sound.
        # Ardour 7.3 shows an LV2 plug-in's parameters only as it last set them itself, so for the LV2 the
        # values are read from the state the reopened instances hand to Ardour (below).
        for parameter, want in EXPECTED.items() if fmt == "VST3" else ():
            for moment in ("saved", "reopened"):
                shown = report.get("%s.%s.%s" % (track, moment, parameter))
                ok = shown not in (None, "missing") and abs(float(shown) - want) < 1e-3
                checks.expect(ok, "%s %s track, %s: Ardour shows %s = %s (expected %g)" % (
                    fmt, track, moment, parameter, shown, want))
        before, after = bounced("%s.x4.plugin.0" % track), bounced("%s.reopened.plugin.0" % track)
        if before is not None and after is not None:
            lag, corr = best_lag(before, after)
            checks.expect(lag == 0 and corr > 0.999, "%s %s track: reopened session sounds as saved (lag %d, correlation %.6f)" % (
                fmt, track, lag, corr))
        else:
            checks.expect(False, "%s %s track: reopened session was bounced" % (fmt, track))
    if fmt == "LV2":
        states = lv2_saved_states(session)
        checks.expect(len(states) == 2, "LV2: Ardour keeps the state of both instances (%d)" % len(states))
        for i, state in enumerate(states):
            for parameter, want in EXPECTED.items():
                shown = state.get(parameter)
                checks.expect(shown is not None and abs(shown - want) < 1e-3,
                              "LV2 instance %d, reopened: state holds %s = %s (expected %g)" % (i, parameter, shown, want))
    return checks


def check_preset(report, session, reference_path, listing_path):
    checks = Checks()
    folder = audio_folder(session)
    names = [re.split(r"\s{2,}", line.strip())[0] for line in open(listing_path, encoding="utf-8").readlines()[1:]
             if line.strip()]
    listed = [value for key, value in report.items() if key.startswith("preset.listed.")]
    for name in names:
        checks.expect(name in listed, "LV2: Ardour lists the factory preset %r" % name)
    others = sorted(set(listed) - set(names))
    checks.expect(not others, "LV2: Ardour lists no preset beyond the factory ones (also: %r)" % others)
    checks.expect(report.get("preset.loaded") == "1", "LV2: Ardour loads the preset")

    ref, _ = read_wav(reference_path)
    for c in range(2):
        name = report.get("stereo.preset.plugin.%d" % c)
        if name is None or name == "failed":
            checks.expect(False, "LV2 stereo track with the preset: channel %d was bounced" % c)
            continue
        out = read_wav(os.path.join(folder, name))[0][0]
        lag, corr = best_lag(ref[c], out)
        level = rms_db(out) - rms_db(ref[c])
        checks.expect(lag == 0 and corr > 0.99, "LV2 stereo track with the preset: channel %d lines up with "
                      "dravenhold-render --preset (lag %d, correlation %.6f)" % (c, lag, corr))
        checks.expect(abs(level) < 0.5, "LV2 stereo track with the preset: channel %d level matches "
                      "dravenhold-render --preset (%+.2f dB)" % (c, level))
        before = report.get("stereo.reopened.plugin.%d" % c)
        if before is not None and before != "failed":
            change = rms_db(out) - rms_db(read_wav(os.path.join(folder, before))[0][0])
            checks.expect(abs(change) > 3.0, "LV2 stereo track: the preset changed the sound from the session's "
                          "settings (%+.1f dB)" % change)
    return checks


def main():
    command = sys.argv[1]
    report = read_report(sys.argv[2])
    if command == "place":
        place(report, sys.argv[3], sys.argv[4], sys.argv[5])
        return 0
    if command == "preset":
        checks = check_preset(report, sys.argv[3], sys.argv[4], sys.argv[5])
        print("LV2 presets: %d passed, %d failed" % (checks.passed, len(checks.failed)))
        return 1 if checks.failed else 0
    checks = check(report, sys.argv[3], sys.argv[4], sys.argv[5])
    print("%s: %d passed, %d failed" % (sys.argv[5], checks.passed, len(checks.failed)))
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
