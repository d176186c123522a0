#!/usr/bin/env python3
"""What an LV2 host reads from the built bundle: lv2info finds the plug-in as a distortion plug-in with the
maintainer's address as a mailto: IRI, the bundle lists no preset of its own (the plug-in's one program
would show as a do-nothing "Default" beside the factory presets), the bundle declares the twelve
parameters with their labels, ranges and defaults, and the editor is declared fixed-size. Given the
factory preset bundle and the renderer, lv2info with both bundles on LV2_PATH lists every factory preset
that dravenhold-render --list-presets names, and nothing else."""
import os
import re
import subprocess
import sys
import tempfile

bundle_dir, uri = sys.argv[1], sys.argv[2]
presets_dir, render = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else (None, None)

expected = [
    ("gain", "Gain", 0, 24, 6), ("hp", "HighPass", 20, 1200, 80), ("tone", "Tone", 0, 1, 0.5),
    ("drive", "Drive", 0, 20, 3), ("out", "Output", -24, 24, 0), ("temp", "Temperature", 15, 75, 35),
    ("volt", "Voltage", 3, 18, 9), ("volt300", "Power Volt", 0, 1, 1), ("osEnable", "Oversampling", 0, 1, 0),
    ("instLine", "Inst/Line", 0, 1, 0), ("boost", "Boost", 0, 1, 0), ("osX4", "OS x4", 0, 1, 0),
]

failures = []
# The host sees our bundle and the core vocabulary (which names the classes), nothing installed elsewhere.
path = tempfile.mkdtemp()
os.symlink(os.path.abspath(bundle_dir), os.path.join(path, "Dravenhold.lv2"))
os.symlink("/usr/lib/lv2/core.lv2", os.path.join(path, "core.lv2"))
env = dict(os.environ, LV2_PATH=path)
info = subprocess.run(["lv2info", uri], env=env, capture_output=True, text=True)
for line in ("Name:              Dravenhold", "Class:             Distortion Plugin",
             "Author Email:      mailto:support@quenford.com"):
    if info.returncode != 0 or line not in info.stdout:
        failures.append("lv2info does not show %r: %s%s" % (line, info.stdout[:300], info.stderr[:200]))
presets = re.findall(r'a pset:Preset ;.*?rdfs:label "([^"]*)"', open(os.path.join(bundle_dir, "manifest.ttl")).read(), re.S)
if presets:
    failures.append("the plug-in's bundle lists presets %r, expected none" % presets)
if "Program>" in open(os.path.join(bundle_dir, "manifest.ttl")).read():
    failures.append("the manifest still declares the program property that only the program preset used")

ttl = open(os.path.join(bundle_dir, "dsp.ttl"), encoding="utf-8").read()
for symbol, label, minimum, maximum, default in expected:
    block = re.search(r"^plug:%s\n(.*?)\.\n" % re.escape(symbol), ttl, re.S | re.M)
    if not block:
        failures.append("no parameter " + symbol)
        continue
    text = block.group(1)
    for key, want in (("rdfs:label", '"%s"' % label), ("lv2:minimum", minimum), ("lv2:maximum", maximum),
                      ("lv2:default", default)):
        found = re.search(r"%s\s+([^;\s]+(?: [^;\s]+)*)\s*;?" % re.escape(key), text)
        value = found.group(1).strip() if found else None
        ok = value == want if isinstance(want, str) else value is not None and float(value) == float(want)
        if not ok:
            failures.append("%s %s: %r, expected %r" % (symbol, key, value, want))

writable = re.search(r"patch:writable\s+(.*?);", ttl, re.S)
order = re.findall(r"plug:(\w+)", writable.group(1)) if writable else []
if order != [e[0] for e in expected]:
    failures.append("declared order %r" % order)

# The editor is fixed-size: ui:noUserResize among the optional features (the framework writes it for an editor
# that is not resizable), and no resize hook for the host among the extension data.
ui_ttl = open(os.path.join(bundle_dir, "ui.ttl"), encoding="utf-8").read()
features = re.search(r"lv2:optionalFeature\s+(.*?);", ui_ttl, re.S)
optional = [f.strip(",") for f in features.group(1).split()] if features else []
if "ui:noUserResize" not in optional or "ui:resize" in optional:
    failures.append("UI optional features %r, expected ui:noUserResize" % optional)
extension = re.search(r"lv2:extensionData\s+(.*?);", ui_ttl, re.S)
offered = [e.strip(",") for e in extension.group(1).split()] if extension else []
if not extension or "ui:resize" in offered or "ui:noUserResize" in offered:
    failures.append("UI extension data %r, expected neither ui:resize nor ui:noUserResize" % offered)

checked = len(expected) + 8
if presets_dir:
    listing = subprocess.run([render, "--list-presets"], capture_output=True, text=True)
    names = [re.split(r"\s{2,}", line.strip())[0] for line in listing.stdout.splitlines()[1:] if line.strip()]
    os.symlink(os.path.abspath(presets_dir), os.path.join(path, "DravenholdPresets.lv2"))
    info = subprocess.run(["lv2info", uri], env=env, capture_output=True, text=True)
    section = re.search(r"\n\tPresets: \n(.*?)\n\n", info.stdout, re.S)
    shown = sorted(line.strip() for line in section.group(1).splitlines()) if section else []
    if len(names) < 8 or shown != sorted(names):
        failures.append("lv2info lists presets %r, expected exactly %r" % (shown, names))
    checked += 1

print("\n".join(failures))
print("%d passed, %d failed" % (checked - len(failures), len(failures)))
sys.exit(1 if failures else 0)
