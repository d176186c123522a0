#!/usr/bin/python3
"""The live stage's side in Python: the DI it plays, the Standalone's settings file, and the checks of a
take recorded from a real-time JACK server.

  live_check.py di PHRASE.wav DI.wav
  live_check.py settings STATE SETTINGS_FILE RATE PERIOD
  live_check.py remembered SETTINGS_FILE RATE PERIOD
  live_check.py take NAME REFERENCE.wav RECORDING.wav RATE PERIOD THREADS_BEFORE THREADS_AFTER [BASELINE_US]

A take is judged on its audio, as a whole and piece by piece, and on the CPU time the plug-in's host
thread spends per JACK cycle beside a bare client's, both read from outside through /proc (the writing
of RECORDING.wav.cpu keeps the figure for the next take). The dummy driver's xrun count is printed by the
stage, not judged: that driver logs xruns on an idle server with no client at all."""
import os
import sys
import xml.etree.ElementTree as ET

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from audio_compare import Checks, best_lag, juce_base64_encode, read_wav, rms_db, write_float_wav  # noqa: E402

LEAD_IN = 0.5        # seconds of silence before the guitar: the player starts before the take is timed
RIGHT_DELAY = 0.25   # the right channel plays the phrase this much later, so that swapped channels show
PIECE = 0.5          # seconds per piece in the piece-by-piece comparison
QUIET = -45.0        # dBFS: pieces of the reference below this are the noise floor, not compared
MIN_CORRELATION = 0.99
MAX_LEVEL_DIFFERENCE = 0.5  # dB
# What the plug-in's host thread may spend per cycle beyond what the bare recorder's thread spends (a JACK
# client doing next to nothing: on a busy machine that is already about 100 us, mostly the kernel's).
# The pedal itself needs well under 1% of a 64-frame period even with 4x oversampling, so only a real
# fault (denormals, a debug build, a lock that waits, work per block that grows) comes near a fifth.
MAX_CALLBACK_SHARE = 0.2


def make_di(phrase_path, di_path):
    phrase, rate = read_wav(phrase_path)
    guitar = phrase[0]
    lead, delay = int(LEAD_IN * rate), int(RIGHT_DELAY * rate)
    di = np.zeros((2, lead + delay + len(guitar)))
    di[0, lead:lead + len(guitar)] = guitar
    di[1, lead + delay:] = guitar
    write_float_wav(di_path, di, rate)


def write_settings(state_path, settings_path, rate, period):
    """The Standalone's settings file as the framework's wrapper writes it: JACK chosen with the server's
    own ports, the rate and buffer size, the input not muted, and the plug-in's saved state."""
    root = ET.Element("PROPERTIES")
    setup = ET.SubElement(ET.SubElement(root, "VALUE", name="audioSetup"), "DEVICESETUP")
    setup.attrib.update({"deviceType": "JACK", "audioOutputDeviceName": "system", "audioInputDeviceName": "system",
                         "audioDeviceRate": "%d.0" % rate, "audioDeviceBufferSize": str(period)})
    ET.SubElement(root, "VALUE", name="shouldMuteInput", val="0")
    ET.SubElement(root, "VALUE", name="filterState", val=juce_base64_encode(open(state_path, "rb").read()))
    os.makedirs(os.path.dirname(os.path.abspath(settings_path)), exist_ok=True)
    with open(settings_path, "wb") as f:
        f.write(b'<?xml version="1.0" encoding="UTF-8"?>\n\n')
        f.write(ET.tostring(root))


def remembered(settings_path, rate, period):
    """After a clean quit the Standalone has written its settings back: still JACK, rate and buffer."""
    checks = Checks()
    values = {v.get("name"): v for v in ET.parse(settings_path).getroot().iter("VALUE")}
    checks.expect("windowX" in values, "Standalone: wrote its settings back on quitting")
    setup = values.get("audioSetup")
    setup = setup.find("DEVICESETUP") if setup is not None else None
    got = dict(setup.attrib) if setup is not None else {}
    want = {"deviceType": "JACK", "audioOutputDeviceName": "system", "audioInputDeviceName": "system"}
    checks.expect(all(got.get(k) == v for k, v in want.items()),
                  "Standalone: remembers the JACK device (%s)" % {k: got.get(k) for k in want})
    # The framework stores a buffer size only when it differs from the device's default, and a JACK
    # device's default is the server's own.
    checks.expect(float(got.get("audioDeviceRate", 0)) == rate and got.get("audioDeviceBufferSize", str(period)) == str(period),
                  "Standalone: remembers %s Hz and %s frames" % (got.get("audioDeviceRate"),
                                                                  got.get("audioDeviceBufferSize", "the server's")))
    return checks


def read_threads(path):
    """The moment of a snapshot, and per thread its CPU time so far (ns) and voluntary context switches."""
    rows = [line.split() for line in open(path) if line.strip()]
    return float(rows[0][1]), {int(t): (int(r), int(s)) for t, r, s in rows[1:]}


def first_sound(reference, recording):
    """Where the reference starts in the recording: the peak of their cross-correlation on the left."""
    a, b = reference[0], recording[0]
    size = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    spectrum = np.fft.rfft(b, size) * np.conj(np.fft.rfft(a, size))
    xc = np.fft.irfft(spectrum, size)[:len(b) - len(a) + 1]
    return int(np.argmax(xc)) if len(xc) > 0 else -1


def check_take(name, reference_path, recording_path, rate, period, threads, baseline_us=None):
    checks = Checks()
    reference, ref_rate = read_wav(reference_path)
    recording, rec_rate = read_wav(recording_path)
    checks.expect(rec_rate == ref_rate == rate, "%s: recorded at %d Hz" % (name, rec_rate))
    start = first_sound(reference, recording) if len(recording) == 2 else -1
    complete = start >= 0 and start + reference.shape[1] <= recording.shape[1]
    checks.expect(complete, "%s: the recording holds the whole take (%.2f s recorded, take found at %s)" % (
        name, recording.shape[1] / float(rate), "%.3f s" % (start / float(rate)) if start >= 0 else "nowhere"))
    if not complete:
        return checks
    take = recording[:, start:start + reference.shape[1]]

    for c in range(2):
        lag, corr = best_lag(reference[c], take[c], span=32)
        level = rms_db(take[c]) - rms_db(reference[c])
        what = "%s channel %d" % (name, c)
        checks.expect(lag == 0 and corr > MIN_CORRELATION,
                      "%s lines up with dravenhold-render (lag %d, correlation %.6f)" % (what, lag, corr))
        checks.expect(abs(level) < MAX_LEVEL_DIFFERENCE, "%s level matches dravenhold-render (%+.3f dB)" % (what, level))

        # Piece by piece: a lost or repeated block, a restart or a burst of noise shows in its own piece.
        step = int(PIECE * rate)
        worst_corr, worst_level, bad, compared = 1.0, 0.0, [], 0
        for begin in range(0, reference.shape[1] - step + 1, step):
            ref_piece, piece = reference[c, begin:begin + step], take[c, begin:begin + step]
            if rms_db(ref_piece) < QUIET:
                continue
            compared += 1
            piece_lag, piece_corr = best_lag(ref_piece, piece, span=64)
            piece_level = rms_db(piece) - rms_db(ref_piece)
            worst_corr = min(worst_corr, piece_corr)
            worst_level = max(worst_level, abs(piece_level))
            if piece_lag != 0 or piece_corr <= MIN_CORRELATION or abs(piece_level) >= MAX_LEVEL_DIFFERENCE:
                bad.append("%.1f s: lag %d, correlation %.4f, %+.2f dB" % (begin / float(rate), piece_lag, piece_corr,
                                                                             piece_level))
        checks.expect(compared > 0 and not bad,
                      "%s matches in each of %d pieces of %.1f s (worst correlation %.6f, worst level difference %.3f dB)%s" % (
                          what, compared, PIECE, worst_corr, worst_level, "; off: " + "; ".join(bad[:5]) if bad else ""))

    (t0, before), (t1, after) = read_threads(threads[0]), read_threads(threads[1])
    deltas = [(after[t][0] - before[t][0], after[t][1] - before[t][1]) for t in after if t in before]
    # JACK's process thread is the one that waits once per cycle: it should have woken about as often.
    runtime, wakeups = max(deltas, key=lambda d: d[1]) if deltas else (0, 0)
    cycles = (t1 - t0) * rate / period
    checks.expect(0.5 * cycles < wakeups < 1.5 * cycles,
                  "%s: the audio thread woke %d times in %.0f cycles" % (name, wakeups, cycles))
    period_us = 1e6 * period / rate
    per_cycle_us = runtime / 1000.0 / max(wakeups, 1)
    what = "%s: the audio thread ran %.1f us of CPU per %d-frame cycle (%.1f%% of %.0f us)" % (
        name, per_cycle_us, period, 100.0 * per_cycle_us / period_us, period_us)
    if baseline_us is None:
        print("        " + what)
    else:
        checks.expect(per_cycle_us < baseline_us + MAX_CALLBACK_SHARE * period_us,
                      what + ", %+.1f us beside the bare recorder's" % (per_cycle_us - baseline_us))
    with open(recording_path + ".cpu", "w") as f:
        f.write("%.3f\n" % per_cycle_us)
    return checks


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "di":
        make_di(*args)
        return 0
    if command == "settings":
        write_settings(args[0], args[1], int(args[2]), int(args[3]))
        return 0
    if command == "remembered":
        checks = remembered(args[0], int(args[1]), int(args[2]))
    elif command == "take":
        baseline = float(args[7]) if len(args) > 7 else None
        checks = check_take(args[0], args[1], args[2], int(args[3]), int(args[4]), (args[5], args[6]), baseline)
    else:
        raise SystemExit("unknown command " + command)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
