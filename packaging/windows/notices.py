#!/usr/bin/env python3
"""Writes the Windows files' COPYRIGHT.txt to standard output.

    notices.py STATIC_COMPONENTS

packaging/windows/copyright holds a notice for every part a Windows build can contain. Kept are our own
parts and the components that build linked in (its static-components.txt, one name a line); a component it
lacks is left out, with the licences nothing else names. Licences whose text must travel with the binaries
get it in full, taken from the Debian packages the cross-build came from: the Apache License's text, the
GCC Runtime Library Exception, and the notices of the MinGW-w64 C runtime and winpthreads. Nothing in the
result points at a file that only a Debian system has.
"""
import re
import subprocess
import sys
from pathlib import Path

TEMPLATE = Path(__file__).with_name("copyright")
# Compiled from source into every Windows build, whatever it links in (the Files paragraphs' names).
OWN_PARTS = {"", "Source/dsp/vantrel", "JUCE", "JUCE/VST3_SDK"}
APACHE = Path("/usr/share/common-licenses/Apache-2.0")
GCC_NOTICES = Path("/usr/share/doc/gcc-mingw-w64-base/copyright")
MINGW_PACKAGE = "mingw-w64-x86-64-dev"
MINGW_NOTICES = Path(f"/usr/share/doc/{MINGW_PACKAGE}/copyright")


def paragraphs(text):
    return [p.strip("\n") for p in re.split(r"\n[ \t]*\n", text) if p.strip()]


def field(paragraph, name):
    """A field's value with its continuation lines, or None."""
    match = re.search(rf"^{name}:(.*(?:\n[ \t].*)*)", paragraph, re.M)
    return match.group(1).strip() if match else None


def licence_names(expression):
    return {name.strip() for name in re.split(r"\s+(?:and|or)\s+|,", expression) if name.strip()}


def indented(text):
    """Text as the continuation lines of a field: blank lines become " ."."""
    return "\n".join(" " + line.rstrip() if line.strip() else " ." for line in text.strip("\n").splitlines())


def gcc_exception():
    lines = GCC_NOTICES.read_text().splitlines()
    start = lines.index("GCC RUNTIME LIBRARY EXCEPTION")
    end = next(i for i in range(start, len(lines)) if lines[i].endswith("requirements of the license of GCC."))
    return "\n".join(lines[start:end + 1])


def mingw_notices():
    """The paragraphs of mingw-w64's notices that cover the C runtime and winpthreads, and the licences
    they name. The headers' and tools' own notices stay out: none of their code is in our files."""
    covered = []
    for paragraph in paragraphs(MINGW_NOTICES.read_text()):
        patterns = (field(paragraph, "Files") or "").split()
        if any(p == "*" or p.startswith("mingw-w64-crt/") or (p.startswith("mingw-w64-libraries/winpthreads/")
                                                                and "/tests_pthread/" not in p) for p in patterns):
            covered.append(paragraph)
    named = set()
    for paragraph in covered:
        named |= licence_names(field(paragraph, "License").splitlines()[0])
    licences = [p for p in paragraphs(MINGW_NOTICES.read_text())
                if p.startswith("License:") and field(p, "License").splitlines()[0] in named]
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", MINGW_PACKAGE], capture_output=True,
                             text=True, check=True).stdout
    return f"mingw-w64 {version}, the C runtime and winpthreads:\n\n" + "\n\n".join(covered + licences)


def main(argv):
    components = {line.strip() for line in Path(argv[1]).read_text().splitlines() if line.strip()}
    kept, named_licences, noticed = [], set(), set()
    template = paragraphs(TEMPLATE.read_text())
    for paragraph in template:
        files = field(paragraph, "Files")
        if files is None:
            continue
        names = {word.rstrip("/*") for word in files.split()}
        parts = names - OWN_PARTS
        if parts and not parts <= components:
            if parts & components:
                sys.exit(f"{TEMPLATE}: the build has only some of {sorted(parts)}: one notice cannot say so")
            continue
        noticed |= parts
        kept.append(paragraph)
        named_licences |= licence_names(field(paragraph, "License"))
    if components - noticed:
        sys.exit(f"{TEMPLATE} has no notice for {sorted(components - noticed)}, which the build links in")

    texts = {"Apache-2.0": APACHE.read_text, "GPL-3+ with GCC-exception-3.1": gcc_exception,
             "MinGW-w64-runtime": mingw_notices}
    licences = []
    for paragraph in template:
        if not paragraph.startswith("License:"):
            continue
        name = field(paragraph, "License").splitlines()[0]
        if name not in named_licences:
            continue
        if name in texts:
            paragraph += "\n .\n" + indented(texts[name]())
        licences.append(paragraph)
    missing = named_licences - {field(p, "License").splitlines()[0] for p in licences}
    if missing:
        sys.exit(f"{TEMPLATE} names licences it does not state: {sorted(missing)}")

    header = [p for p in template if p.startswith("Format:")]
    text = "\n\n".join(header + kept + licences) + "\n"
    if "/usr/share/" in text:
        sys.exit("the Windows notices point at a Debian path: " +
                 next(line for line in text.splitlines() if "/usr/share/" in line).strip())
    sys.stdout.write(text)


if __name__ == "__main__":
    main(sys.argv)
