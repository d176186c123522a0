#!/usr/bin/env bash
# The arm64 Debian package on a Debian arm64 root made for the test, on this x86-64 machine: Debian 12
# (bookworm) by default, or the release SUITE names (trixie: Debian 13). Usage (as root, qemu-user and
# mmdebstrap installed; scripts/test-package runs it, through sudo when run as a user):
#   arm64_root_install.sh [--suite SUITE] DEB
# mmdebstrap --variant=extract --architectures=arm64 --include=DEB, from the mirror this machine's apt uses,
# into a throwaway folder: apt itself resolves every Depends of the package for arm64, and the package is
# unpacked with its whole dependency closure and nothing else. Then:
#   - it names the packages apt brought in, and fails if any is a -dev package or libhwy;
#   - every ELF file of the package finds all its libraries inside the root, as the root's own arm64 loader
#     under qemu-user resolves them (ld.so --list, its cache off and its search path the root's library
#     folders);
#   - the root's dravenhold-render, run by qemu-user with the root as its prefix (-L: loader, libc and every
#     library from the root), tells its version and renders its demo phrase bypassed and driven into WAV
#     files that are not silent and differ from each other, and its --plot has its text, counted against
#     the same program's plot drawn with this machine's arm64 libraries and fonts.
# qemu's -L takes this machine's file for any path the root lacks, so every program of the root runs where
# this machine's arm64 library folders and fonts are hidden: nothing of this machine can stand in for a
# library or a font that the package's Depends failed to bring.
# What it does not prove: dpkg neither unpacks nor configures anything, so no maintainer script and no
# trigger runs (the package has no maintainer scripts of its own: check_package.py deb checks that) and
# none of the root's Essential packages is there; the programs run on qemu-user's system calls, not on an
# arm64 kernel; nothing is shown on a display and no host loads the plug-ins (scripts/test-arm64 does that
# with the build's files, clean_system_install.sh with the amd64 package).
# Prints one line per check passed, the failure in full otherwise, and exits non-zero on any failure.
# The packages apt downloaded are kept in ${XDG_CACHE_HOME:-$HOME/.cache}/dravenhold/arm64-root/ for the
# next run (the ones it no longer needs are dropped). mmdebstrap and each program of the root run in a mount
# namespace of their own, so nothing stays mounted whatever happens.
# qemu-aarch64 is always named: no binfmt_misc handler is needed, and none is registered.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/packages/debian_sources.sh
source "$here/debian_sources.sh"

suite=bookworm
if [ "${1:-}" = --suite ] && [ $# -gt 2 ]; then
  suite=$2
  shift 2
fi
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 [--suite SUITE] DEB" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "arm64_root_install: needs root (mmdebstrap and a mount namespace)" >&2
  exit 2
fi
deb=$(realpath "$1")
package=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/dravenhold/arm64-root
[ "$suite" = bookworm ] || cache=$cache-$suite
loader=/lib/ld-linux-aarch64.so.1

status=0
passed()
{
  echo "ok: $*"
}
failed()
{
  echo "FAILED: $1" >&2
  [ -n "${2:-}" ] && [ -s "$2" ] && sed 's/^/  /' "$2" >&2
  status=1
}

for tool in mmdebstrap qemu-aarch64; do
  if ! command -v "$tool" >/dev/null; then
    echo "arm64_root_install: $tool is missing (scripts/test-package installs it)" >&2
    exit 1
  fi
done
if [ "$(dpkg-deb -f "$deb" Architecture)" != arm64 ]; then
  echo "arm64_root_install: $deb is not an arm64 package" >&2
  exit 1
fi
sources=$(debian_sources "$suite" | awk '!seen[$0]++')
if [ -z "$sources" ]; then
  echo "arm64_root_install: no Debian $suite entry in this machine's apt sources" >&2
  exit 1
fi

mkdir -p "$cache/archives"
exec 9>"$cache/lock"
flock -w 1800 9

work=$(mktemp -d "${TMPDIR:-/tmp}/dravenhold-arm64-root.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
root=$work/root
log=$work/log

#-----------------------------------------------------------------------------------------------------
# apt inside mmdebstrap hands the package's path to dpkg as it is, so the root holds a copy at the same
# path; apt takes what the cache already has instead of downloading it. --debug names every package file
# that mmdebstrap unpacks: that is what apt chose.
quoted_deb=$(printf %q "$deb")
quoted_cache=$(printf %q "$cache/archives")
started=$SECONDS
if ! unshare --mount --propagation private mmdebstrap --debug --variant=extract --architectures=arm64 \
  --skip=cleanup/apt/cache \
  --setup-hook="mkdir -p \"\$1\"/var/cache/apt/archives \"\$1\"$(printf %q "$(dirname "$deb")") &&
    cp $quoted_deb \"\$1\"$quoted_deb &&
    find $quoted_cache -maxdepth 1 -name '*.deb' -exec cp -t \"\$1\"/var/cache/apt/archives/ {} +" \
  --include="$deb" "$suite" "$root" - <<<"$sources" >"$work/mmdebstrap.log" 2>&1; then
  grep -v '^D: ' "$work/mmdebstrap.log" >"$log" || :
  failed "mmdebstrap --variant=extract --architectures=arm64 --include=$(basename "$deb") (a Depends the arm64" \
    "archive cannot satisfy?)" "$log"
  exit 1
fi
rm -f "$root$deb"
# Debian 13's libraries and loader live under /usr alone, and the /lib, /bin and /sbin links that every
# Debian 13 system has come with base-files, which is Essential and so not part of the package's closure:
# made here as that package makes them.
for folder in bin sbin lib; do
  if [ ! -e "$root/$folder" ] && [ ! -L "$root/$folder" ] && [ -d "$root/usr/$folder" ]; then
    ln -s "usr/$folder" "$root/$folder"
  fi
done

# The packages that apt chose, as mmdebstrap unpacked them.
sed -n 's/^D: .* running dpkg-deb --fsys-tarfile //p' "$work/mmdebstrap.log" >"$work/unpacked-debs"
chosen=()
while IFS= read -r file; do
  chosen+=("$(dpkg-deb -f "$file" Package):$(dpkg-deb -f "$file" Architecture)")
done < <(sed "s|^$root/*|/|" "$work/unpacked-debs" | while read -r file; do
  [ "$file" = "$deb" ] && echo "$deb" || echo "$root$file"
done)
# The downloads go back to the cache, and only this run's: those apt no longer chose are dropped.
find "$cache/archives" -maxdepth 1 -name '*.deb' -delete
find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -t "$cache/archives/" {} +

brought=$(printf '%s\n' "${chosen[@]}" | { grep -vx "$package:arm64" || :; } | sort | paste -sd ' ')
if ! printf '%s\n' "${chosen[@]}" | grep -x "$package:arm64" >/dev/null; then
  failed "mmdebstrap did not unpack $package (arm64)" "$work/unpacked-debs"
else
  passed "apt resolved $package $version for arm64 (in $((SECONDS - started)) s) and brought in:" \
    "${brought:-nothing}"
fi
foreign=$(printf '%s\n' "${chosen[@]}" | { grep -Ev ':(arm64|all)$' || :; } | paste -sd ' ')
[ -z "$foreign" ] || failed "packages of another architecture in the arm64 root: $foreign"
unwanted=$(printf '%s\n' "${chosen[@]}" | { grep -E -- '^[^:]*-dev:|^libhwy' || :; } | paste -sd ' ')
if [ -n "$unwanted" ]; then
  failed "the package brought -dev packages or libhwy: $unwanted"
else
  passed "no -dev package and no libhwy among them"
fi

#-----------------------------------------------------------------------------------------------------
# qemu's -L prefix takes this machine's file for any path the root lacks, and this machine has arm64
# libraries of its own (the cross-build's) and fonts. Every program of the root runs where those folders are
# hidden, in a mount namespace of its own, so that only the root can answer.
hidden=(/lib/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu /usr/local/lib/aarch64-linux-gnu /usr/aarch64-linux-gnu
  /etc/fonts /usr/share/fonts /usr/local/share/fonts /usr/X11R6)
# shellcheck disable=SC2016 # expanded by the shell in the namespace
isolated=(unshare --mount --propagation private sh -c 'for d in '"${hidden[*]}"'; do
  [ ! -d "$d" ] || mount -t tmpfs -o ro,size=4k hidden "$d" || exit 1; done; exec "$@"' sh)

# The root's library folders, as the arm64 loader searches them on a board: with its cache off and these as
# its only path, a library the root lacks is not found.
library_path=$root/lib/aarch64-linux-gnu:$root/usr/lib/aarch64-linux-gnu:$root/lib:$root/usr/lib
root_loader=("${isolated[@]}" qemu-aarch64 -L "$root" "$root$loader" --inhibit-cache --library-path "$library_path")

elf_files=()
while IFS= read -r path; do
  path=${path#.}
  if [ -f "$root$path" ] && [ ! -L "$root$path" ] && cmp -s -n 4 "$root$path" <(printf '\177ELF'); then
    elf_files+=("$path")
  fi
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
if [ ${#elf_files[@]} -eq 0 ]; then
  failed "$package holds no ELF file"
fi
unresolved=0
for path in "${elf_files[@]}"; do
  if ! timeout 120 "${root_loader[@]}" --list "$root$path" >"$log" 2>&1; then
    failed "the root's loader cannot list the libraries of $path" "$log"
    unresolved=1
    continue
  fi
  # Each line names a library and where the loader found it (the loader itself by its path alone): a file
  # inside the root, also once its symbolic links are followed.
  awk '/=> not found/ { print $1, "-"; next } /=>/ { print $1, $3; next } $1 ~ /^\// { print $1, $1 }' "$log" \
    >"$work/found"
  : >"$work/outside"
  while read -r library found; do
    real=$(realpath -e "$found" 2>/dev/null) || real=""
    [[ $real == "$root"/* ]] || echo "$library => ${found/#-/not found}" >>"$work/outside"
  done <"$work/found"
  if [ -s "$work/outside" ] || ! grep -q "^[^ ]* $root/" "$work/found"; then
    [ -s "$work/outside" ] || cp "$log" "$work/outside"
    failed "$path: libraries not found inside the root" "$work/outside"
    unresolved=1
  fi
done
[ ${#elf_files[@]} -gt 0 ] && [ $unresolved -eq 0 ] &&
  passed "the root's arm64 loader finds every library inside the root for the ${#elf_files[@]} ELF files:" \
    "${elf_files[*]}"

#-----------------------------------------------------------------------------------------------------
# The renderer as a board runs it: its own loader (the root's, through -L) with the root's libraries and
# fonts, and a home with nothing in it.
mkdir -p "$work/reference" "$work/empty-home"
in_root=("${isolated[@]}" qemu-aarch64 -L "$root" -E "HOME=$work/empty-home")
renderer=$root/usr/bin/dravenhold-render

expected="dravenhold-render (Dravenhold) $version"
if ! timeout 60 "${in_root[@]}" "$renderer" --version >"$log" 2>&1; then
  failed "dravenhold-render --version under qemu" "$log"
elif [ "$(head -n 1 "$log")" != "$expected" ]; then
  failed "dravenhold-render --version: first line is not '$expected'" "$log"
else
  passed "dravenhold-render --version under qemu: $expected"
fi

rendered=1
for render_case in "bypassed.wav --bypass" "driven.wav --set drive=12"; do
  read -r file options <<<"$render_case"
  # shellcheck disable=SC2086 # the options are words
  if ! timeout 600 "${in_root[@]}" "$renderer" --quiet $options "$work/$file" >"$log" 2>&1; then
    failed "dravenhold-render --quiet $options $file under qemu" "$log"
    rendered=0
  fi
done
if [ $rendered -eq 1 ]; then
  if /usr/bin/python3 "$here/check_renders.py" "$work/bypassed.wav" "$work/driven.wav" >"$log" 2>&1; then
    passed "dravenhold-render under qemu rendered its phrase bypassed and driven (--set drive=12): $(cat "$log")"
  else
    failed "the renders of dravenhold-render under qemu" "$log"
  fi
fi

# The plot's text is drawn with the fonts that the root's /etc/fonts/fonts.conf names; the reference is the
# same program drawing with this machine's arm64 libraries and fonts.
if ! timeout 600 "${in_root[@]}" "$renderer" --quiet --plot "$work/plot.png" "$work/plot.wav" >"$log" 2>&1; then
  failed "dravenhold-render --plot under qemu in the root" "$log"
elif ! (cd "$work/reference" && timeout 600 qemu-aarch64 "$renderer" --quiet --plot plot.png plot.wav) >"$log" 2>&1
then
  failed "the package's dravenhold-render --plot with this machine's arm64 libraries, for the reference" "$log"
elif ! python3 "$here/plot_text.py" "$work/plot.png" "$work/reference/plot.png" >"$log" 2>&1; then
  failed "dravenhold-render --plot drew no text in the arm64 root (no font the framework finds?)" "$log"
else
  passed "dravenhold-render --plot draws its text in the arm64 root: $(cat "$log")"
fi

exit $status
