#!/usr/bin/env python3
"""What the packages hold, checked file by file.

    check_package.py deb FILE.deb PRESETS VERSION [ARCH]
                                                      unpacked into a throwaway folder: every file at its
                                                      path with Debian's permissions, and the control data
    check_package.py tree ROOT PRESETS [ARCH]         the same files where the package installed them
    check_package.py gone FILE.deb                    after removal: none of the package's files is left
    check_package.py relations FILE.deb [APT-CACHE...]
                                                      every name in Depends, Recommends and Suggests has a
                                                      candidate in the archive that meets its version (through
                                                      the apt-cache command given, e.g. one run in a chroot)
    check_package.py tarball FILE.tar.gz PRESETS VERSION [ARCH]
    check_package.py zip FILE.zip PRESETS VERSION
    check_package.py setup FILE.exe ZIP VERSION       the Windows setup program: a 64-bit NSIS program that asks
                                                      for administrator rights, carries the version, and holds
                                                      exactly the zip's files, byte for byte, each bound for its
                                                      place (unpacked with 7-Zip)
    check_package.py same-layout REFERENCE OTHER      two .debs, or two Linux archives, of two architectures:
                                                      the same paths (the VST3's processor folder aside), types,
                                                      modes and owners, and for .debs the same control data but
                                                      for Architecture, Installed-Size and Depends' versions
    check_package.py lv2zip FILE.zip TARBALL VERSION  the arm64 LV2 zip: exactly the two bundles, file for file
                                                      the arm64 archive's, the plug-in an AArch64 ELF file
    check_package.py copyright PACKAGE COMPONENTS...  the package's copyright file (a .deb, a Linux archive or
                                                      the Windows zip) has a Files paragraph for every component
                                                      named in the COMPONENTS files (one name a line: what a
                                                      build linked in statically) and states every licence it
                                                      names; the zip's names no other component, points at no
                                                      Debian path and holds in full the licences that ask for it
    check_package.py libraries PACKAGE                every ELF file of a .deb or a Linux archive needs only the
                                                      libraries on the allow-list (check_bundled_libraries.py)

Every package's README is the user's: no link into docs/, no ./scripts/ command, and the parameter table of
the repository's README (number, ID, name, range and default).

PRESETS is the build's presets folder: every preset file in it must be shipped unchanged. ARCH is the Debian
architecture of a Linux package: amd64 (the default) or arm64.
"""
import io
import os
import re
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
from pathlib import Path

failures = []

# What differs between the Linux packages of each architecture: the VST3's folder for the processor, the
# archive's name, and the processor (readelf's Machine) every binary is built for.
LINUX = {
    "amd64": {"vst3": "x86_64-linux", "archive": "linux-x86_64", "machine": "Advanced Micro Devices X86-64"},
    "arm64": {"vst3": "aarch64-linux", "archive": "linux-aarch64", "machine": "AArch64"},
}
LV2_BUNDLES = ("Dravenhold.lv2", "DravenholdPresets.lv2")
# With the CLAP wrapper's sources at hand the packages hold a .clap (scripts/test-package says which).
EXPECT_CLAP = os.environ.get("DRAVENHOLD_EXPECT_CLAP") == "1"


def fail(message):
    failures.append(message)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def same_files(shipped_dir, built_dir, pattern):
    built = sorted(p.name for p in Path(built_dir).glob(pattern))
    shipped = sorted(p.name for p in Path(shipped_dir).glob(pattern))
    if not built:
        fail(f"the build holds no {pattern} in {built_dir}")
    if built != shipped:
        fail(f"{shipped_dir}: {pattern} files {shipped}, the build has {built}")
        return
    for name in built:
        if (Path(shipped_dir) / name).read_bytes() != (Path(built_dir) / name).read_bytes():
            fail(f"{shipped_dir}/{name} differs from the build's")


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def check_elf(path, arch):
    """Built for the architecture's processor, stripped, no library search path of its own, no libhwy: what a
    Debian system of that architecture expects."""
    header = subprocess.run(["readelf", "-h", path], capture_output=True, text=True, check=True).stdout
    machine = re.search(r"Machine:\s+(.*)", header).group(1).strip()
    if machine != LINUX[arch]["machine"]:
        fail(f"{path} is built for {machine}, not {LINUX[arch]['machine']}")
    sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True, check=True).stdout
    if re.search(r"\]\s+\.symtab\s", sections):
        fail(f"{path} is not stripped")
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    if "RPATH" in dynamic or "RUNPATH" in dynamic:
        fail(f"{path} carries a library search path")
    if "libhwy" in dynamic:
        fail(f"{path} needs libhwy")


REPOSITORY_README = Path(__file__).resolve().parents[2] / "README.md"


def parameter_rows(text):
    """The first five cells (number, ID, name, range, default) of each row of a parameter table."""
    return [tuple(cell.strip() for cell in line.strip().strip("|").split("|")[:5])
            for line in text.splitlines() if re.match(r"\s*\|\s*\d+\s*\|", line)]


def check_user_readme(path):
    """A README for whoever downloaded the package: it cannot send them to files the package lacks."""
    if not Path(path).is_file():
        return
    text = Path(path).read_text(encoding="utf-8")
    if re.search(r"\]\((?:\./)?docs/|(?<![\w/])docs/\w", text):
        fail(f"{path} points into docs/, which no package ships")
    if "scripts/" in text:
        fail(f"{path} names a command of the repository's scripts/")
    wanted = parameter_rows(REPOSITORY_README.read_text(encoding="utf-8"))
    if len(wanted) != 12 or parameter_rows(text) != wanted:
        fail(f"{path}: its parameter table is not the repository README's")


def copyright_text(package):
    """The copyright file a package ships."""
    if package.endswith(".deb"):
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            return archive.extractfile("./usr/share/doc/dravenhold/copyright").read().decode()
    if package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            return archive.read(next(n for n in archive.namelist() if n.endswith("/COPYRIGHT.txt"))).decode()
    with tarfile.open(package) as archive:
        member = next(m for m in archive.getmembers() if m.name.endswith("/COPYRIGHT"))
        return archive.extractfile(member).read().decode()


# What the Windows files hold besides the components their build lists: our code and the framework's, which
# every build compiles (the names of their Files paragraphs). No LV2 SDK: there is no LV2 for Windows.
WINDOWS_OWN_PARTS = {"", "Source/dsp/vantrel", "JUCE", "JUCE/VST3_SDK"}
# Licences whose text must travel with the binaries, and a line only their full text has.
FULL_TEXTS = {
    "Apache-2.0": "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION",
    "GPL-3+ with GCC-exception-3.1": "GCC RUNTIME LIBRARY EXCEPTION",
    "MinGW-w64-runtime": "Redistributions in binary form must reproduce the accompanying",
}


def check_copyright(package, component_files):
    """Every statically linked component, as the builds list them, has a Files paragraph of its own, and
    every licence a Files paragraph names is stated. The Windows zip's notices name exactly what its build
    holds, point at no Debian path and carry in full the licences that ask for it."""
    name = Path(package).name
    components = {line.strip() for f in component_files for line in Path(f).read_text().splitlines()
                  if line.strip()}
    if not components:
        fail(f"no component listed in {component_files}")
    text = copyright_text(package)
    files = re.findall(r"^Files:(.*(?:\n[ \t].*)*)", text, re.M)
    named = {word.rstrip("/*") for value in files for word in value.split()}
    for component in sorted(components - named):
        fail(f"{name}: its copyright file has no Files paragraph for {component}, which is linked in statically")

    used, stated = set(), {}
    for paragraph in re.split(r"\n[ \t]*\n", text):
        if paragraph.startswith("Files:"):
            licence = re.search(r"^License:(.*)", paragraph, re.M)
            expression = licence.group(1) if licence else ""
            used |= {word.strip() for word in re.split(r"\s+(?:and|or)\s+", expression)}
        elif paragraph.startswith("License:"):
            title, _, body = paragraph.partition("\n")
            stated[title[len("License:"):].strip()] = body
    for licence in sorted(used - set(stated)):
        fail(f"{name}: its copyright file names the licence {licence or '(none)'} but does not state it")

    if package.endswith(".zip"):
        for part in sorted(named - components - WINDOWS_OWN_PARTS):
            fail(f"{name}: its notices name {part}, which the Windows build does not hold")
        for line in text.splitlines():
            if "/usr/share/" in line:
                fail(f"{name}: its notices point at a Debian path: {line.strip()}")
        for licence, marker in FULL_TEXTS.items():
            if licence in used and marker not in stated.get(licence, ""):
                fail(f"{name}: its notices name {licence} without its full text")


def check_libraries(package):
    """Every ELF file the package ships, held to the one allow-list of needed libraries."""
    arm64 = "arm64" in Path(package).name or "aarch64" in Path(package).name
    with tempfile.TemporaryDirectory() as where:
        if package.endswith(".deb"):
            subprocess.run(["dpkg-deb", "-x", package, where], check=True)
        else:
            with tarfile.open(package) as archive:
                archive.extractall(where, **({"filter": "tar"} if hasattr(tarfile, "tar_filter") else {}))
        elves = sorted(str(p) for p in Path(where).rglob("*") if p.is_file() and not p.is_symlink() and is_elf(p))
        if not elves:
            fail(f"{package}: no ELF file")
            return
        checker = Path(__file__).resolve().parents[1] / "hosting/check_bundled_libraries.py"
        result = subprocess.run([sys.executable, str(checker), *(["--arm64"] if arm64 else []), *elves],
                                capture_output=True, text=True)
        print(result.stdout.replace(where, ""), end="")
        if result.returncode != 0:
            fail(f"{Path(package).name}: a shipped ELF file needs a library off the allow-list (above)")


def check_vst3_processors(contents, arch):
    """The VST3 bundle's Contents holds the binary folder of the architecture's processor and no other's."""
    others = sorted(p.name for p in Path(contents).glob("*-linux") if p.name != LINUX[arch]["vst3"])
    if others:
        fail(f"{contents} holds folders of other processors: {others}")


def check_linux_tree(root, presets, arch="amd64"):
    """The files as the Debian package lays them out under ROOT (/ once installed)."""
    root = Path(root)
    usr = root / "usr"
    programs = [usr / "bin/dravenhold", usr / "bin/dravenhold-render"]
    plugins = [usr / f"lib/vst3/Dravenhold.vst3/Contents/{LINUX[arch]['vst3']}/Dravenhold.so"]
    plugins += list((usr / "lib/lv2/Dravenhold.lv2").glob("*.so"))
    clap = [usr / "lib/clap/Quenford/Dravenhold.clap"] if EXPECT_CLAP else []
    required = programs + plugins + clap + [
        usr / "lib/lv2/Dravenhold.lv2/manifest.ttl",
        usr / "lib/lv2/Dravenhold.lv2/dsp.ttl",
        usr / "lib/lv2/DravenholdPresets.lv2/manifest.ttl",
        usr / "share/applications/dravenhold.desktop",
        usr / "share/man/man1/dravenhold.1.gz",
        usr / "share/man/man1/dravenhold-render.1.gz",
        usr / "share/doc/dravenhold/README.md",
        usr / "share/doc/dravenhold/copyright",
        usr / "share/doc/dravenhold/changelog.gz",
    ]
    icon_sizes = (48, 128, 256)
    for size in icon_sizes:
        icon = usr / f"share/icons/hicolor/{size}x{size}/apps/dravenhold.png"
        required.append(icon)
        if icon.exists() and png_size(icon) != (size, size):
            fail(f"{icon} is {png_size(icon)}, not {size} x {size}")
    for path in required:
        if not path.is_file():
            fail(f"missing: {path}")
    check_desktop_entry(usr, icon_sizes)
    check_user_readme(usr / "share/doc/dravenhold/README.md")
    if len(plugins) != 2:
        fail(f"expected one binary in each plug-in bundle, found {[str(p) for p in plugins]}")
    check_vst3_processors(usr / "lib/vst3/Dravenhold.vst3/Contents", arch)

    same_files(usr / "lib/lv2/DravenholdPresets.lv2", Path(presets) / "DravenholdPresets.lv2", "*.ttl")
    same_files(usr / "share/vst3/presets/Quenford/Dravenhold", Path(presets) / "vst3", "*.vstpreset")
    same_files(usr / "share/doc/dravenhold/presets", Path(presets) / "state", "*.dravenhold")

    for path in programs + plugins + clap:
        if path.is_file():
            check_elf(path, arch)

    # Programs 0755, everything else 0644, folders 0755: as Debian's own packages.
    ours = [usr / "lib/vst3/Dravenhold.vst3", usr / "lib/lv2/Dravenhold.lv2", usr / "lib/lv2/DravenholdPresets.lv2",
            usr / "share/vst3/presets/Quenford", usr / "share/doc/dravenhold"]
    files = [p for top in ours if top.exists() for p in [top, *top.rglob("*")]]
    files += [p for p in required if p.exists() and p not in files]
    for path in files:
        mode = stat.S_IMODE(path.lstat().st_mode)
        expected = 0o755 if path.is_dir() or path in programs else 0o644
        if mode != expected:
            fail(f"{path}: mode {mode:o}, expected {expected:o}")


def check_desktop_entry(usr, icon_sizes):
    """Its Exec names a program of the package, found on PATH, and its Icon one of the package's icons, found
    through the hicolor theme at every size shipped: desktop-file-validate checks neither, only the syntax."""
    entry = usr / "share/applications/dravenhold.desktop"
    if not entry.is_file():
        return
    keys = {}
    for line in entry.read_text().splitlines():
        if line.startswith("["):
            if keys:
                break
            continue
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            keys[key.strip()] = value.strip()

    # The first word of Exec, field codes such as %U being arguments.
    program = keys.get("Exec", "").split(" ")[0]
    if not program:
        fail(f"{entry}: no Exec")
    elif program.startswith("/"):
        # The path as the installed system sees it, inside ROOT.
        found = usr.parent / program.lstrip("/")
        if not (found.is_file() and os.access(found, os.X_OK)):
            fail(f"{entry}: Exec={program} is not a program of the package")
    elif not any((usr.parent / folder / program).is_file() and os.access(usr.parent / folder / program, os.X_OK)
                 for folder in ("usr/bin", "bin")):
        fail(f"{entry}: Exec={program} is on no PATH folder of the package (usr/bin)")

    icon = keys.get("Icon", "")
    if not icon:
        fail(f"{entry}: no Icon")
    elif icon.startswith("/"):
        if not (usr.parent / icon.lstrip("/")).is_file():
            fail(f"{entry}: Icon={icon} is not a file of the package")
    else:
        # A theme looks the name up in each size's apps folder; only the sizes we ship, since an installed
        # system has other programs' icons at other sizes.
        for size in icon_sizes:
            themed = usr / f"share/icons/hicolor/{size}x{size}/apps/{icon}.png"
            if not themed.is_file():
                fail(f"{entry}: Icon={icon} has no {themed}")


def control_field(deb, field):
    return subprocess.run(["dpkg-deb", "-f", deb, field], capture_output=True, text=True, check=True).stdout.strip()


def check_deb(deb, presets, version, arch="amd64"):
    if Path(deb).name != f"dravenhold_{version}_{arch}.deb":
        fail(f"{deb}: not named dravenhold_{version}_{arch}.deb")
    expected = {"Package": "dravenhold", "Version": version, "Architecture": arch, "Section": "sound",
                "Maintainer": "Quenford <support@quenford.com>"}
    for field, value in expected.items():
        if control_field(deb, field) != value:
            fail(f"{field}: {control_field(deb, field)!r}, expected {value!r}")

    # Computed by dpkg-shlibdeps: the C and C++ runtimes and the desktop's own libraries, nothing to build with.
    depends = [d.strip() for d in control_field(deb, "Depends").split(",")]
    names = [re.split(r"[ (]", d)[0] for d in depends]
    # The font files and /etc/fonts/fonts.conf, whose <dir> entries are where the framework looks for fonts.
    for needed in ("libc6", "libstdc++6", "libasound2", "libfreetype6", "libx11-6", "libxext6", "fontconfig-config",
                   "fonts-dejavu-core"):
        if needed not in names:
            fail(f"Depends lacks {needed}: {depends}")
    for name in names:
        if name.endswith("-dev") or name.startswith("libhwy"):
            fail(f"Depends names {name}, which a desktop does not have")
    if not all(re.fullmatch(r"[a-z0-9.+-]+( \(>= [^)]+\))?", d) for d in depends):
        fail(f"Depends is not a plain list of packages: {depends}")

    # The desktop's own triggers update the menu and the manual index: no maintainer scripts of ours.
    listing = subprocess.run(["dpkg-deb", "--ctrl-tarfile", deb], capture_output=True, check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(listing)) as control:
        members = sorted(os.path.basename(m.name) for m in control.getmembers() if m.isfile())
    if members != ["control", "md5sums"]:
        fail(f"control area holds {members}, expected control and md5sums only")

    # Every file is owned by root.
    contents = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
    for line in contents.splitlines():
        if line.split()[1] != "root/root":
            fail(f"not owned by root: {line}")

    with tempfile.TemporaryDirectory() as root:
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        check_linux_tree(root, presets, arch)
        # Nothing outside the folders the package owns.
        for path in Path(root).rglob("*"):
            relative = "/" + str(path.relative_to(root))
            if path.is_file() and not relative.startswith(("/usr/bin/", "/usr/lib/vst3/", "/usr/lib/lv2/",
                                                          "/usr/lib/clap/", "/usr/share/")):
                fail(f"unexpected file {relative}")


def parse_relations(text):
    """[[(name, operator, version), ...alternatives], ...] of a Depends-style field."""
    relations = []
    for group in filter(None, (g.strip() for g in text.split(","))):
        alternatives = []
        for alternative in group.split("|"):
            # name[:arch] [(op version)] [[architectures]]
            match = re.fullmatch(r"\s*([a-z0-9][a-z0-9.+-]*)(?::[a-z0-9-]+)?\s*"
                                 r"(?:\(\s*(<<|<=|=|>=|>>)\s*([^)\s]+)\s*\))?\s*(?:\[[^]]*\])?\s*", alternative)
            if match is None:
                fail(f"cannot read the relation {alternative!r}")
                continue
            alternatives.append(match.groups())
        relations.append(alternatives)
    return relations


def version_meets(version, operator, wanted):
    return subprocess.run(["dpkg", "--compare-versions", version, operator, wanted]).returncode == 0


def check_relations(deb, apt_cache):
    """Each relation of Depends, Recommends and Suggests is met by the archive: one of its alternatives has a
    candidate version meeting the constraint, or is a virtual package that some candidate provides. apt
    silently drops a Recommends or Suggests it cannot find, so an install alone would not notice a misspelt
    name there."""
    fields = {field: parse_relations(control_field(deb, field)) for field in ("Depends", "Recommends", "Suggests")}
    names = sorted({name for relations in fields.values() for group in relations for name, _, _ in group})
    if not names:
        fail("no Depends, Recommends or Suggests at all")
        return
    policy = subprocess.run([*apt_cache, "policy", *names], capture_output=True, text=True, check=True).stdout
    candidates, current = {}, None
    for line in policy.splitlines():
        if line and not line.startswith(" ") and line.endswith(":"):
            current = line[:-1].split(":")[0]
        elif current and line.strip().startswith("Candidate:"):
            value = line.split(":", 1)[1].strip()
            candidates[current] = None if value == "(none)" else value

    def providers(name):
        """(package, provided version or None) of each candidate that provides name. Debian 13 renamed
        libraries for the 64-bit time transition and provides the old names with a version
        (libasound2t64 provides libasound2 (= 1.2.14-1)), which meets a versioned Depends."""
        shown = subprocess.run([*apt_cache, "showpkg", name], capture_output=True, text=True, check=True).stdout
        lines = shown.split("Reverse Provides:", 1)[1].splitlines()[1:] if "Reverse Provides:" in shown else []
        found = []
        for line in filter(str.strip, lines):
            provided = re.search(r"\(=\s*([^)\s]+)\s*\)", line)
            if candidates_of(line.split()[0]):
                found.append((line.split()[0], provided.group(1) if provided else None))
        return found

    def candidates_of(name):
        if name not in candidates:
            found = subprocess.run([*apt_cache, "policy", name], capture_output=True, text=True, check=True).stdout
            value = re.search(r"^\s*Candidate:\s*(\S+)", found, re.M)
            candidates[name] = value.group(1) if value and value.group(1) != "(none)" else None
        return candidates[name]

    for field, relations in fields.items():
        for group in relations:
            met = False
            for name, operator, version in group:
                candidate = candidates_of(name)
                if candidate is not None:
                    met = operator is None or version_meets(candidate, operator, version)
                elif operator is None:
                    met = bool(providers(name))
                else:
                    met = any(provided is not None and version_meets(provided, operator, version)
                              for _, provided in providers(name))
                if met:
                    break
            if not met:
                text = " | ".join(n + (f" ({o} {v})" if o else "") for n, o, v in group)
                fail(f"{field}: nothing in the archive meets {text}")


def package_paths(deb):
    contents = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True, check=True).stdout
    return [line.split(None, 5)[5].split(" -> ")[0].lstrip(".") for line in contents.splitlines()]


def check_gone(deb):
    """Files and folders of our own are gone; shared folders such as /usr/bin stay."""
    shared = {"/", "/usr/", "/usr/bin/", "/usr/lib/", "/usr/lib/vst3/", "/usr/lib/lv2/", "/usr/lib/clap/",
              "/usr/share/",
              "/usr/share/doc/", "/usr/share/man/", "/usr/share/man/man1/", "/usr/share/applications/",
              "/usr/share/icons/", "/usr/share/icons/hicolor/", "/usr/share/vst3/", "/usr/share/vst3/presets/",
              "/usr/share/lintian/", "/usr/share/lintian/overrides/"}
    for path in package_paths(deb):
        if path in shared or re.fullmatch(r"/usr/share/icons/hicolor/\d+x\d+/(apps/)?", path):
            continue
        if os.path.lexists(path.rstrip("/")):
            fail(f"left after removal: {path}")


def check_archive_tree(top, presets, version, windows, arch):
    top = Path(top)
    if windows:
        required = ["Dravenhold.vst3/Contents/x86_64-win/Dravenhold.vst3", "Dravenhold.exe",
                    "dravenhold-render.exe", "README.txt", "LICENSE.txt", "COPYRIGHT.txt"]
        required += ["Dravenhold.clap"] if EXPECT_CLAP else []
        vst3_presets, state = top / "VST3 Presets/Quenford/Dravenhold", top / "Presets"
    else:
        required = [f"Dravenhold.vst3/Contents/{LINUX[arch]['vst3']}/Dravenhold.so", "Dravenhold.lv2/manifest.ttl",
                    "Dravenhold", "dravenhold-render", "install.sh", "README.md", "LICENSE", "COPYRIGHT"]
        required += ["Dravenhold.clap"] if EXPECT_CLAP else []
        vst3_presets, state = top / "presets/vst3", top / "presets/state"
        same_files(top / "DravenholdPresets.lv2", Path(presets) / "DravenholdPresets.lv2", "*.ttl")
        for program in ("Dravenhold", "dravenhold-render", "install.sh"):
            if (top / program).exists() and not os.access(top / program, os.X_OK):
                fail(f"{program} is not executable")
        for path in [top / "Dravenhold", top / "dravenhold-render", *top.glob("*.lv2/*.so"),
                     *top.glob("Dravenhold.vst3/Contents/*/*.so"), *top.glob("*.clap")]:
            check_elf(path, arch)
        check_vst3_processors(top / "Dravenhold.vst3/Contents", arch)
    for name in required:
        if not (top / name).is_file():
            fail(f"missing in the archive: {name}")
    check_user_readme(top / ("README.txt" if windows else "README.md"))
    same_files(vst3_presets, Path(presets) / "vst3", "*.vstpreset")
    same_files(state, Path(presets) / "state", "*.dravenhold")


def check_archive(path, presets, version, windows, arch="amd64"):
    kind = "windows-x64.zip" if windows else f"{LINUX[arch]['archive']}.tar.gz"
    folder = f"Dravenhold-{version}-{kind.split('.')[0]}"
    if Path(path).name != f"Dravenhold-{version}-{kind}":
        fail(f"{path}: not named Dravenhold-{version}-{kind}")
    with tempfile.TemporaryDirectory() as where:
        if windows:
            with zipfile.ZipFile(path) as archive:
                names = archive.namelist()
                archive.extractall(where)
        else:
            with tarfile.open(path) as archive:
                names = archive.getnames()
                # Python's own guard against paths that leave the folder, where this Python has it.
                options = {"filter": "tar"} if hasattr(tarfile, "tar_filter") else {}
                archive.extractall(where, **options)
        outside = [n for n in names if n.rstrip("/") != folder and not n.startswith(folder + "/")]
        if outside:
            fail(f"entries outside {folder}/: {outside[:5]}")
        check_archive_tree(Path(where) / folder, presets, version, windows, arch)


# Where the setup program puts each part, as 7-Zip names NSIS's folders, and the zip's path for it.
SETUP_PLACES = (
    ("$COMMONFILES/VST3/Dravenhold.vst3/", "Dravenhold.vst3/"),
    ("$COMMONFILES/CLAP/Dravenhold.clap", "Dravenhold.clap"),
    ("$APPDATA/VST3 Presets/Quenford/Dravenhold/", "VST3 Presets/Quenford/Dravenhold/"),
    ("", ""),
)


def check_setup(path, zip_path, version):
    name = f"Dravenhold-{version}-windows-x64-setup.exe"
    if Path(path).name != name:
        fail(f"{path}: not named {name}")
    data = Path(path).read_bytes()
    # PE32+ for x86-64: the machine field of the header the DOS stub points at.
    pe = struct.unpack_from("<I", data, 0x3C)[0] if data[:2] == b"MZ" else None
    if pe is None or data[pe:pe + 4] != b"PE\0\0" or struct.unpack_from("<H", data, pe + 4)[0] != 0x8664:
        fail(f"{path}: not an x86-64 Windows program")
    if b'level="requireAdministrator"' not in data:
        fail(f"{path}: its manifest does not ask for administrator rights")
    # The version resource's ProductVersion string: its key, the padding to a 4-byte boundary, its value.
    key, value = "ProductVersion\0".encode("utf-16-le"), f"{version}\0".encode("utf-16-le")
    if not re.search(re.escape(key) + b"(?:\0\0)?" + re.escape(value), data):
        fail(f"{path}: its version resource does not give ProductVersion {version}")

    listed = subprocess.run(["7zz", "l", path], capture_output=True, text=True)
    if listed.returncode != 0 or "NSIS-3 Unicode 64-bit" not in listed.stdout:
        fail(f"{path}: 7-Zip does not read it as a 64-bit Unicode NSIS program: {listed.stdout[-400:]}")
        return
    with tempfile.TemporaryDirectory() as where:
        subprocess.run(["7zz", "x", "-y", f"-o{where}/setup", path], capture_output=True, check=True)
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(f"{where}/zip")
        zipped = {p.relative_to(f"{where}/zip").as_posix().partition("/")[2]: p
                  for p in Path(f"{where}/zip").rglob("*") if p.is_file()}
        carried = {}
        for p in Path(f"{where}/setup").rglob("*"):
            inside = p.relative_to(f"{where}/setup").as_posix()
            # NSIS's own plug-ins and the uninstaller it writes at install time.
            if not p.is_file() or inside.startswith("$PLUGINSDIR/") or inside == "uninstall.exe":
                continue
            place = next(place for place in SETUP_PLACES if inside.startswith(place[0]))
            carried[place[1] + inside[len(place[0]):]] = p
        for name in sorted(set(zipped) - set(carried)):
            fail(f"{path} lacks the zip's {name}")
        for name in sorted(set(carried) - set(zipped)):
            fail(f"{path} holds {name}, which the zip does not")
        for name in sorted(set(zipped) & set(carried)):
            if zipped[name].read_bytes() != carried[name].read_bytes():
                fail(f"{path}: {name} differs from the zip's")


def archive_arch(path):
    """The Debian architecture of a Linux archive, from its name."""
    for arch, linux in LINUX.items():
        if Path(path).name.endswith(f"-{linux['archive']}.tar.gz"):
            return arch
    fail(f"{path}: named for no Linux architecture ({', '.join(l['archive'] for l in LINUX.values())})")
    return None


def layout(path):
    """(architecture, {path: (type and mode, owner)}) of a .deb or a Linux archive, the VST3's processor folder
    written as {vst3} and an archive's top folder left out."""
    entries = {}
    if path.endswith(".deb"):
        arch = control_field(path, "Architecture")
        contents = subprocess.run(["dpkg-deb", "-c", path], capture_output=True, text=True, check=True).stdout
        for line in contents.splitlines():
            mode, owner, _, _, _, name = line.split(None, 5)
            entries[name.split(" -> ")[0].rstrip("/")] = (mode, owner)
    else:
        arch = archive_arch(path)
        with tarfile.open(path) as archive:
            for member in archive.getmembers():
                name = member.name.partition("/")[2]
                if name:
                    entries[name] = (stat.filemode(member.mode | {tarfile.DIRTYPE: stat.S_IFDIR,
                                                                     tarfile.SYMTYPE: stat.S_IFLNK}.get(
                        member.type, stat.S_IFREG)), f"{member.uid}/{member.gid}")
    if arch not in LINUX:
        fail(f"{path}: architecture {arch}, not one of {sorted(LINUX)}")
        return arch, entries
    folder = f"Contents/{LINUX[arch]['vst3']}"
    return arch, {re.sub(rf"(^|/){re.escape(folder)}(/|$)", r"\1Contents/{vst3}\2", name): value
                  for name, value in entries.items()}


def check_same_layout(reference, other):
    """The other architecture's package holds what the reference holds, at the same paths with the same modes
    and owners: nothing left out or added for one processor."""
    reference_arch, reference_entries = layout(reference)
    other_arch, other_entries = layout(other)
    if reference_arch == other_arch:
        fail(f"{reference} and {other} are both {reference_arch}: nothing to compare across architectures")
    for name in sorted(set(reference_entries) - set(other_entries)):
        fail(f"{other} lacks {name}")
    for name in sorted(set(other_entries) - set(reference_entries)):
        fail(f"{other} has {name}, which {reference} does not")
    for name in sorted(set(reference_entries) & set(other_entries)):
        if reference_entries[name] != other_entries[name]:
            fail(f"{name}: {' '.join(other_entries[name])} in {other}, {' '.join(reference_entries[name])} in "
                 f"{reference}")
    if not reference.endswith(".deb"):
        return
    # The same package for another processor: its Depends names the same packages, at the versions that
    # architecture's libraries need.
    fields = ("Package", "Version", "Section", "Priority", "Maintainer", "Homepage", "Description", "Recommends",
              "Suggests")
    for field in fields:
        if control_field(reference, field) != control_field(other, field):
            fail(f"{field}: {control_field(other, field)!r} in {other}, {control_field(reference, field)!r} in "
                 f"{reference}")

    def depends_names(deb):
        return sorted(re.split(r"[ (]", d.strip())[0] for d in control_field(deb, "Depends").split(","))
    if depends_names(reference) != depends_names(other):
        fail(f"Depends names {depends_names(other)} in {other}, {depends_names(reference)} in {reference}")


def check_lv2_zip(path, tarball, version):
    """Exactly the two LV2 bundles at the zip's top, their files, folders and modes those of the arm64 archive's
    bundles, the plug-in an AArch64 ELF file as the archive checks it."""
    if Path(path).name != f"Dravenhold-{version}-lv2-aarch64.zip":
        fail(f"{path}: not named Dravenhold-{version}-lv2-aarch64.zip")
    if Path(tarball).name != f"Dravenhold-{version}-{LINUX['arm64']['archive']}.tar.gz":
        fail(f"{tarball}: not the arm64 archive Dravenhold-{version}-{LINUX['arm64']['archive']}.tar.gz")

    # {path inside the bundles: (mode with its type, contents or None for a folder)}
    shipped = {}
    with tarfile.open(tarball) as archive:
        for member in archive.getmembers():
            name = member.name.partition("/")[2]
            if name.split("/")[0] in LV2_BUNDLES:
                if member.isdir():
                    shipped[name] = (stat.S_IFDIR | member.mode, None)
                elif member.isfile():
                    shipped[name] = (stat.S_IFREG | member.mode, archive.extractfile(member).read())
                else:
                    shipped[name] = (member.mode, b"not a file or folder")
    for bundle in LV2_BUNDLES:
        if bundle not in shipped:
            fail(f"{tarball} holds no {bundle}")

    zipped = {}
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            name = info.filename.rstrip("/")
            parts = name.split("/")
            if info.filename.startswith("/") or ".." in parts or parts[0] not in LV2_BUNDLES:
                fail(f"{path}: {info.filename} is not inside {' or '.join(LV2_BUNDLES)}")
                continue
            mode = info.external_attr >> 16
            zipped[name] = (mode, None if info.is_dir() else archive.read(info))
        tops = sorted({name.split("/")[0] for name in zipped})
        if tops != sorted(LV2_BUNDLES):
            fail(f"{path}: holds {tops} at its top, not {sorted(LV2_BUNDLES)}")

        for name in sorted(set(shipped) - set(zipped)):
            # A zip may leave out folder entries: the folder comes with its files.
            if shipped[name][1] is not None:
                fail(f"{path} lacks {name}")
        for name in sorted(set(zipped) - set(shipped)):
            fail(f"{path} has {name}, which the arm64 archive's bundles do not")
        for name in sorted(set(zipped) & set(shipped)):
            (zip_mode, zip_data), (tar_mode, tar_data) = zipped[name], shipped[name]
            if zip_mode != tar_mode:
                fail(f"{path}: {name} is {stat.filemode(zip_mode)}, {stat.filemode(tar_mode)} in the archive")
            if zip_data != tar_data:
                fail(f"{path}: {name} differs from the arm64 archive's")

        plugins = [name for name in zipped if re.fullmatch(r"Dravenhold\.lv2/[^/]+\.so", name)]
        if len(plugins) != 1:
            fail(f"{path}: expected one plug-in binary in Dravenhold.lv2, found {plugins}")
        with tempfile.TemporaryDirectory() as where:
            for name in plugins:
                binary = Path(where) / name
                binary.parent.mkdir(parents=True, exist_ok=True)
                binary.write_bytes(zipped[name][1])
                if binary.read_bytes()[:4] != b"\x7fELF":
                    fail(f"{path}: {name} is not an ELF file")
                else:
                    check_elf(binary, "arm64")


def main(argv):
    command, rest = argv[1], argv[2:]
    # The Linux checks take the architecture after their other arguments.
    count = {"deb": 3, "tarball": 3, "tree": 2, "copyright": len(rest), "libraries": 1}.get(command, len(rest))
    arch = rest[count] if len(rest) > count else "amd64"
    if arch not in LINUX:
        sys.exit(f"unknown architecture {arch}: one of {sorted(LINUX)}")
    if command == "deb":
        check_deb(*rest[:count], arch)
    elif command == "tree":
        check_linux_tree(*rest[:count], arch)
    elif command == "same-layout":
        check_same_layout(*rest)
    elif command == "lv2zip":
        check_lv2_zip(*rest)
    elif command == "gone":
        check_gone(*rest)
    elif command == "copyright":
        check_copyright(rest[0], rest[1:])
    elif command == "libraries":
        check_libraries(rest[0])
    elif command == "relations":
        check_relations(rest[0], rest[1:] or ["apt-cache"])
    elif command == "tarball":
        check_archive(*rest[:count], windows=False, arch=arch)
    elif command == "zip":
        check_archive(*rest, windows=True)
    elif command == "setup":
        check_setup(*rest)
    else:
        sys.exit(f"unknown check {command}")
    for message in failures:
        print(f"{command}: {message}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
