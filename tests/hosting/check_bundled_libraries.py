#!/usr/bin/env python3
"""The built plug-ins, Standalone and tools must load on any desktop Linux, this release's and the next, and
nothing already loaded in the host may stand in for code of ours. One allow-list holds every shipped ELF
file's needed libraries to those that every desktop has under a file name that stays put across
distributions and releases: the C library and its loader, the C++ runtime, zlib, FreeType, the X11
libraries, and ALSA for the applications. Codecs (FLAC, Ogg, Vorbis, libpng, libjpeg) and Highway's
runtime are linked inside, with hidden symbols: no binary needs or resolves a libhwy, none imports or
exports a Highway symbol, and no libhwy file lies in a bundle or beside an application. No binary asks
for a glibc symbol newer than Debian 12's 2.36 (built on a later release, which ships nothing, none newer
than that release's own).

    check_bundled_libraries.py [--arm64] BINARY...   (the VST3's and LV2's shared objects, the Standalone,
                                                      the tools; or every ELF file of a package)

With --arm64 the binaries are the arm64 cross-build's: each must be an AArch64 ELF file, its libraries are
resolved by the arm64 loader under qemu-user, and each one found must come from a Debian arm64 package.
"""
import functools
import os
import re
import subprocess
import sys

# What every desktop has, under these names on every distribution: glibc (libc, libm and the libraries
# glibc folded into libc since 2.34) and its loader, the C++ runtime, zlib, FreeType, fontconfig (JUCE 8
# links it itself; 7 finds fonts through FreeType alone) and X11.
SYSTEM = re.compile(r"^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|librt\.so\.1|libpthread\.so\.0|"
                    r"ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1|libstdc\+\+\.so\.6|libgcc_s\.so\.1|"
                    r"libz\.so\.1|libfreetype\.so\.6|libfontconfig\.so\.1|"
                    r"libX11\.so\.6|libXext\.so\.6|libXinerama\.so\.1|libXrandr\.so\.2|libXcursor\.so\.1|"
                    r"libXrender\.so\.1|libXcomposite\.so\.1)$")
# The Standalone and the tools, applications of their own, may also open the desktop's sound system.
APPLICATION = re.compile(r"^libasound\.so\.2$")
# Debian 12's glibc and C++ runtime (GCC 12's libstdc++): a binary asking for a newer symbol version of
# either does not start there. What ships is built on Debian 12; Debian 13 (glibc 2.41, GCC 14's runtime)
# builds and tests the plug-ins but ships nothing, so its builds are held to its own.
RELEASE_CEILINGS = {
    "12": {"GLIBC": (2, 36), "GLIBCXX": (3, 4, 30), "CXXABI": (1, 3, 13)},
    "13": {"GLIBC": (2, 41), "GLIBCXX": (3, 4, 33), "CXXABI": (1, 3, 15)},
}


def running_release():
    """Debian's VERSION_ID of this machine, or None."""
    try:
        with open("/etc/os-release", encoding="utf-8") as release:
            found = re.search(r'^VERSION_ID="?([^"\n]*)"?$', release.read(), re.M)
    except OSError:
        return None
    return found.group(1) if found else None


RELEASE = running_release()
if RELEASE not in RELEASE_CEILINGS:
    RELEASE = "12"
CEILINGS = RELEASE_CEILINGS[RELEASE]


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


@functools.lru_cache(maxsize=None)
def debian_arm64_package(path):
    """The arm64 Debian package that installed the library at path, or None. dpkg knows a file by the
    path its package gives, which on a merged /usr system may be the /lib one."""
    real = os.path.realpath(path)
    candidates = {path, real}
    for p in list(candidates):
        if p.startswith("/usr/lib/"):
            candidates.add(p[len("/usr"):])
        elif p.startswith("/lib/"):
            candidates.add("/usr" + p)
    # One dpkg -S for all of them (each call reads dpkg's whole file list); it names the owners it finds.
    owner = subprocess.run(["dpkg", "-S", *sorted(candidates)], capture_output=True, text=True)
    for line in owner.stdout.splitlines():
        package = line.split(": ")[0]
        if package.endswith(":arm64"):
            return package
    return None


arm64 = len(sys.argv) > 1 and sys.argv[1] == "--arm64"
binaries = sys.argv[2:] if arm64 else sys.argv[1:]
failures = []
for binary in binaries:
    name = os.path.basename(binary)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", binary))
    if arm64:
        machine = re.search(r"Machine:\s+(.*)", run("readelf", "-h", binary)).group(1).strip()
        if machine != "AArch64":
            failures.append("%s: built for %s, not AArch64" % (name, machine))
        # The arm64 loader's own answer, from the multiarch libraries a board has.
        resolved = [line.strip() for line in
                    run("qemu-aarch64", "/lib/ld-linux-aarch64.so.1", "--list", binary).splitlines()]
        for line in resolved:
            found = re.match(r"(\S+) => (\S+) \(", line)
            if "not found" in line:
                failures.append("%s: %s" % (name, line))
            elif found and debian_arm64_package(found.group(2)) is None:
                failures.append("%s: %s comes from no Debian arm64 package" % (name, found.group(2)))
        symbols = run("aarch64-linux-gnu-nm", "-D", "-C", binary)
    else:
        resolved = [line.strip() for line in run("ldd", binary).splitlines()]
        symbols = run("nm", "-D", "-C", binary)
    highway_symbols = [line for line in symbols.splitlines() if "hwy::" in line]
    version_needs = run("aarch64-linux-gnu-readelf" if arm64 else "readelf", "-V", binary)
    for runtime, ceiling in CEILINGS.items():
        versions = {tuple(int(part) for part in version.split("."))
                    for version in re.findall(r"\b%s_(\d+(?:\.\d+)+)\b" % runtime, version_needs)}
        for version in sorted(v for v in versions if v > ceiling):
            failures.append("%s: needs %s_%s, newer than Debian %s's %s"
                            % (name, runtime, ".".join(map(str, version)), RELEASE, ".".join(map(str, ceiling))))

    root = bundle_root(binary)
    for library in needed:
        if not SYSTEM.match(library) and (root is not None or not APPLICATION.match(library)):
            failures.append("%s: needs %s, which is not on the allow-list of what every desktop has"
                            % (name, library))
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
