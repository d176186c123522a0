#!/usr/bin/env python3
"""What the packages hold, checked file by file.

    check_package.py deb FILE.deb PRESETS VERSION     unpacked into a throwaway folder: every file at its
                                                      path with Debian's permissions, and the control data
    check_package.py tree ROOT PRESETS                the same files where the package installed them
    check_package.py gone FILE.deb                    after removal: none of the package's files is left
    check_package.py relations FILE.deb [APT-CACHE...]
                                                      every name in Depends, Recommends and Suggests has a
                                                      candidate in the archive that meets its version (through
                                                      the apt-cache command given, e.g. one run in a chroot)
    check_package.py tarball FILE.tar.gz PRESETS VERSION
    check_package.py zip FILE.zip PRESETS VERSION

PRESETS is the build's presets folder: every preset file in it must be shipped unchanged.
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


def check_elf(path):
    """Stripped, no library search path of its own, no libhwy: what a Debian system expects."""
    sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True, check=True).stdout
    if re.search(r"\]\s+\.symtab\s", sections):
        fail(f"{path} is not stripped")
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    if "RPATH" in dynamic or "RUNPATH" in dynamic:
        fail(f"{path} carries a library search path")
    if "libhwy" in dynamic:
        fail(f"{path} needs libhwy")


def check_linux_tree(root, presets):
    """The files as the Debian package lays them out under ROOT (/ once installed)."""
    root = Path(root)
    usr = root / "usr"
    programs = [usr / "bin/dravenhold", usr / "bin/dravenhold-render"]
    plugins = [usr / "lib/vst3/Dravenhold.vst3/Contents/x86_64-linux/Dravenhold.so"]
    plugins += list((usr / "lib/lv2/Dravenhold.lv2").glob("*.so"))
    required = programs + plugins + [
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
    if len(plugins) != 2:
        fail(f"expected one binary in each plug-in bundle, found {[str(p) for p in plugins]}")

    same_files(usr / "lib/lv2/DravenholdPresets.lv2", Path(presets) / "DravenholdPresets.lv2", "*.ttl")
    same_files(usr / "share/vst3/presets/Quenford/Dravenhold", Path(presets) / "vst3", "*.vstpreset")
    same_files(usr / "share/doc/dravenhold/presets", Path(presets) / "state", "*.dravenhold")

    for path in programs + plugins:
        if path.is_file():
            check_elf(path)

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


def check_deb(deb, presets, version):
    if Path(deb).name != f"dravenhold_{version}_amd64.deb":
        fail(f"{deb}: not named dravenhold_{version}_amd64.deb")
    expected = {"Package": "dravenhold", "Version": version, "Architecture": "amd64", "Section": "sound",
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
        check_linux_tree(root, presets)
        # Nothing outside the folders the package owns.
        for path in Path(root).rglob("*"):
            relative = "/" + str(path.relative_to(root))
            if path.is_file() and not relative.startswith(("/usr/bin/", "/usr/lib/vst3/", "/usr/lib/lv2/",
                                                          "/usr/share/")):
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
        shown = subprocess.run([*apt_cache, "showpkg", name], capture_output=True, text=True, check=True).stdout
        lines = shown.split("Reverse Provides:", 1)[1].splitlines()[1:] if "Reverse Provides:" in shown else []
        return [line.split()[0] for line in lines if line.strip() and candidates_of(line.split()[0])]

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
    shared = {"/", "/usr/", "/usr/bin/", "/usr/lib/", "/usr/lib/vst3/", "/usr/lib/lv2/", "/usr/share/",
              "/usr/share/doc/", "/usr/share/man/", "/usr/share/man/man1/", "/usr/share/applications/",
              "/usr/share/icons/", "/usr/share/icons/hicolor/", "/usr/share/vst3/", "/usr/share/vst3/presets/"}
    for path in package_paths(deb):
        if path in shared or re.fullmatch(r"/usr/share/icons/hicolor/\d+x\d+/(apps/)?", path):
            continue
        if os.path.lexists(path.rstrip("/")):
            fail(f"left after removal: {path}")


def check_archive_tree(top, presets, version, windows):
    top = Path(top)
    if windows:
        required = ["Dravenhold.vst3/Contents/x86_64-win/Dravenhold.vst3", "Dravenhold.exe",
                    "dravenhold-render.exe", "README.md", "LICENSE.txt", "COPYRIGHT.txt"]
        vst3_presets, state = top / "VST3 Presets/Quenford/Dravenhold", top / "Presets"
    else:
        required = ["Dravenhold.vst3/Contents/x86_64-linux/Dravenhold.so", "Dravenhold.lv2/manifest.ttl",
                    "Dravenhold", "dravenhold-render", "install.sh", "README.md", "LICENSE", "COPYRIGHT"]
        vst3_presets, state = top / "presets/vst3", top / "presets/state"
        same_files(top / "DravenholdPresets.lv2", Path(presets) / "DravenholdPresets.lv2", "*.ttl")
        for program in ("Dravenhold", "dravenhold-render", "install.sh"):
            if (top / program).exists() and not os.access(top / program, os.X_OK):
                fail(f"{program} is not executable")
        for path in [top / "Dravenhold", top / "dravenhold-render", *top.glob("*.lv2/*.so"),
                     *top.glob("Dravenhold.vst3/Contents/*/*.so")]:
            check_elf(path)
    for name in required:
        if not (top / name).is_file():
            fail(f"missing in the archive: {name}")
    same_files(vst3_presets, Path(presets) / "vst3", "*.vstpreset")
    same_files(state, Path(presets) / "state", "*.dravenhold")


def check_archive(path, presets, version, windows):
    kind = "windows-x64.zip" if windows else "linux-x86_64.tar.gz"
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
        check_archive_tree(Path(where) / folder, presets, version, windows)


def main(argv):
    command, rest = argv[1], argv[2:]
    if command == "deb":
        check_deb(*rest)
    elif command == "tree":
        check_linux_tree(*rest)
    elif command == "gone":
        check_gone(*rest)
    elif command == "relations":
        check_relations(rest[0], rest[1:] or ["apt-cache"])
    elif command in ("tarball", "zip"):
        check_archive(*rest, windows=command == "zip")
    else:
        sys.exit(f"unknown check {command}")
    for message in failures:
        print(f"{command}: {message}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
