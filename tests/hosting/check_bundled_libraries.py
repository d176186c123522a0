#!/usr/bin/env python3
"""A built bundle must load on a machine that lacks our extra libraries: every shared library the plug-in
binary needs beyond a desktop's usual ones sits beside it, the binary looks there first ($ORIGIN in its
run path), and the dynamic loader resolves each such library to the bundle's copy."""
import os
import re
import subprocess
import sys

# What every desktop that runs the framework's plug-ins has: the C/C++ runtime, fonts and images.
SYSTEM = re.compile(r"^(libc|libm|libdl|librt|libpthread|libstdc\+\+|libgcc_s|ld-linux[-\w.]*|libfreetype|"
                    r"libpng16|libjpeg|libz|libbrotli\w*|libfontconfig|libexpat|libbz2)\.so")

failures = []
for binary in sys.argv[1:]:
    folder = os.path.dirname(os.path.abspath(binary))
    dynamic = subprocess.run(["readelf", "-d", binary], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)
    runpath = re.findall(r"\(RUNPATH\)\s+Library runpath: \[([^\]]+)\]", dynamic)

    if not runpath or "$ORIGIN" not in runpath[0].split(":"):
        failures.append("%s: no $ORIGIN in the run path (%s)" % (binary, runpath))

    resolved = {}
    for line in subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout.splitlines():
        match = re.match(r"\s*(\S+) => (\S+)", line)
        if match:
            resolved[match.group(1)] = match.group(2)

    carried = [name for name in needed if not SYSTEM.match(name)]
    for name in carried:
        copy = os.path.join(folder, name)
        if not os.path.isfile(copy):
            failures.append("%s: needs %s, which is not in the bundle" % (binary, name))
        elif os.path.realpath(resolved.get(name, "")) != os.path.realpath(copy):
            failures.append("%s: %s resolves to %s, not to the bundle's copy" % (binary, name, resolved.get(name)))

    print("%s carries %s" % (os.path.basename(binary), ", ".join(carried) or "nothing"))

for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
