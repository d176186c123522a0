#!/usr/bin/env python3
"""The built plug-ins, Standalone and tools must load on a machine that has nothing of ours installed, and
nothing already loaded in the host may stand in for code of ours: each binary needs only libraries every
desktop has, and Highway's runtime is linked inside it with hidden symbols. No binary needs or resolves a
libhwy, none imports or exports a Highway symbol, and no libhwy file lies in a bundle or beside an
application.

    check_bundled_libraries.py BINARY...   (the VST3's and LV2's shared objects, the Standalone, the tools)
"""
import os
import re
import subprocess
import sys

# What every desktop that runs the framework's plug-ins has: the C/C++ runtime, fonts and images.
SYSTEM = re.compile(r"^(libc|libm|libdl|librt|libpthread|libstdc\+\+|libgcc_s|ld-linux[-\w.]*|libfreetype|"
                    r"libpng16|libjpeg|libz|libbrotli\w*|libfontconfig|libexpat|libbz2)\.so")
# The Standalone and the tools, applications of their own, may also use the desktop's sound system and the
# framework's audio file codecs, which every desktop's sound stack carries.
APPLICATION = re.compile(r"^(libasound|libFLAC|libvorbis\w*|libogg)\.so")


def bundle_root(binary):
    """The .vst3 or .lv2 bundle a plug-in binary lies in, or None for an application."""
    probe = os.path.dirname(os.path.abspath(binary))
    while probe != os.path.dirname(probe):
        if probe.endswith(".vst3") or probe.endswith(".lv2"):
            return probe
        probe = os.path.dirname(probe)
    return None


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


failures = []
for binary in sys.argv[1:]:
    name = os.path.basename(binary)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", binary))
    resolved = [line.strip() for line in run("ldd", binary).splitlines()]
    highway_symbols = [line for line in run("nm", "-D", "-C", binary).splitlines() if "hwy::" in line]

    root = bundle_root(binary)
    for library in needed:
        if not SYSTEM.match(library) and (root is not None or not APPLICATION.match(library)):
            failures.append("%s: needs %s, which a desktop lacks" % (name, library))
    for line in resolved:
        if "libhwy" in line:
            failures.append("%s: ldd lists %s" % (name, line))
    for symbol in highway_symbols[:5]:
        failures.append("%s: a Highway symbol in its dynamic symbol table: %s" % (name, symbol.strip()))

    # What a user copies: the whole bundle, or the application's folder.
    for folder, _, files in os.walk(root or os.path.dirname(os.path.abspath(binary))):
        for file in files:
            if file.startswith("libhwy"):
                failures.append("%s: %s lies in %s" % (name, file, folder))

    print("%s needs %s" % (name, ", ".join(needed)))

for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
