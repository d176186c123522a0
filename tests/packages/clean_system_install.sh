#!/usr/bin/env bash
# The Debian package on a machine that never built anything. Usage (as root, on an X display: DISPLAY set,
# xdotool installed; scripts/test-package gives it a virtual display of its own, and runs it through sudo
# when run as a user):
#   clean_system_install.sh [--suite SUITE] [--archive TARBALL] [--host PROGRAM] DEB
#   clean_system_install.sh [--suite SUITE] --prepare   (only builds the cached root, below)
# Unpacks a minimal Debian of SUITE (bookworm, Debian 12, by default; trixie is Debian 13) made with
# mmdebstrap --variant=minbase from the mirror this machine's apt uses into a throwaway folder, and inside
# it, through chroot:
#   - apt installs the .deb and finds every Depends in that release's archive;
#   - that brought no compiler, no -dev package and no libhwy;
#   - every ELF file of the package finds all its libraries (ldd), the X11 libraries the framework opens
#     at run time are there, and the plug-ins' shared objects load with every symbol bound (dlopen with
#     RTLD_NOW, through perl-base's DynaLoader);
#   - dravenhold-render tells its version and renders its phrase, bypassed and driven, into WAV files, and
#     draws a plot whose text is there, as in the same plot drawn on this machine (the fonts came with it);
#   - the desktop entry's Exec, resolved by the root's PATH, is the package's Standalone, which shows its
#     window on this machine's display (through the display's abstract socket: nothing X is installed inside);
#   - with --host, that host program (the hosted tests, built here) loads the installed VST3 and LV2 inside
#     the root, plays audio through them and opens their editors on this machine's display;
#   - with --archive, the Linux archive unpacked inside the root, where only the libraries the .deb's
#     Depends brought are installed: every ELF file in it finds all its libraries, and its renderer renders;
#   - every name in Depends, Recommends and Suggests has a candidate in the root's archive;
#   - an older version of the package (ours repacked as 0.9.0, with files this one no longer ships and one
#     with other contents), upgraded by apt to this one, leaves exactly this one's files;
#   - lilv-utils, installed after the other checks, discovers the LV2 in /usr/lib/lv2.
# Prints one line per check passed, the failure in full otherwise, and exits non-zero on any failure.
# The pristine root is kept as a tarball in ${XDG_CACHE_HOME:-$HOME/.cache}/dravenhold/clean-root/
# (apt's lists inside, the packages apt downloaded next to it); it is built again after 30 days, when
# the apt sources change, or when the tarball is missing or damaged. /proc is mounted only inside a mount
# namespace of its own, so nothing stays mounted whatever happens.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/packages/debian_sources.sh
source "$here/debian_sources.sh"

suite=bookworm
archive=""
host=""
prepare=0
while [ $# -gt 0 ]; do
  case $1 in
    --prepare) prepare=1; shift; continue ;;
    --suite) suite=$2 ;;
    --archive) archive=$(realpath "$2") ;;
    --host) host=$(realpath "$2") ;;
    *) break ;;
  esac
  shift 2
done
if { [ "$prepare" = 0 ] && { [ $# -ne 1 ] || [ ! -f "$1" ]; }; } || { [ "$prepare" = 1 ] && [ $# -ne 0 ]; }; then
  echo "usage: $0 [--suite SUITE] [--archive TARBALL] [--host PROGRAM] DEB" >&2
  echo "       $0 [--suite SUITE] --prepare    (only builds the cached root)" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "clean_system_install: needs root (chroot and a mount namespace)" >&2
  exit 2
fi
case $suite in
  bookworm) release="Debian 12" ;;
  trixie) release="Debian 13" ;;
  *) release="Debian $suite" ;;
esac
if [ "$prepare" = 0 ]; then
  deb=$(realpath "$1")
  package=$(dpkg-deb -f "$deb" Package)
  version=$(dpkg-deb -f "$deb" Version)
fi
uri=https://quenford.com/plugins/dravenhold
older_version=0.9.0
max_age_days=30
cache=${XDG_CACHE_HOME:-$HOME/.cache}/dravenhold/clean-root
[ "$suite" = bookworm ] || cache=$cache-$suite
tarball=$cache/root.tar.gz
stamp=$cache/root.stamp
export DEBIAN_FRONTEND=noninteractive

status=0
work=""
root=""
log=""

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

sources=$(debian_sources "$suite" | awk '!seen[$0]++')
if [ -z "$sources" ]; then
  echo "clean_system_install: no Debian $suite entry in this machine's apt sources" >&2
  exit 1
fi
key=$(printf 'mmdebstrap minbase amd64 %s\n%s\n' "$suite" "$sources" | sha256sum | cut -d' ' -f1)

mkdir -p "$cache"
exec 9>"$cache/lock"
flock -w 1800 9

cached_root_usable()
{
  [ -f "$tarball" ] && [ -f "$stamp" ] || return 1
  [ "$(sed -n 's/^key=//p' "$stamp")" = "$key" ] || return 1
  local created
  created=$(sed -n 's/^created=//p' "$stamp")
  [ -n "$created" ] && [ $(($(date +%s) - created)) -lt $((max_age_days * 86400)) ] || return 1
  [ "$(sha256sum <"$tarball" | cut -d' ' -f1)" = "$(sed -n 's/^sha256=//p' "$stamp")" ]
}

if ! cached_root_usable; then
  echo "building a minimal $release root into $cache (once; later runs reuse it)"
  if ! command -v mmdebstrap >/dev/null; then
    echo "clean_system_install: mmdebstrap is missing (scripts/test-package installs it)" >&2
    exit 1
  fi
  rm -rf "$tarball" "$stamp" "$cache/archives" "$cache"/root.new.*
  include=()
  grep -q '^deb https:' <<<"$sources" && include=(--include=ca-certificates)
  # The lists stay in the tarball, so that the update inside fetches only what changed since. Its own
  # mount namespace takes away whatever mmdebstrap mounts, even if it is killed.
  if ! unshare --mount --propagation private mmdebstrap --quiet --variant=minbase --architectures=amd64 \
    --skip=cleanup/apt/lists "${include[@]}" "$suite" "$cache/root.new.tar.gz" - <<<"$sources" \
    >"$cache/mmdebstrap.log" 2>&1; then
    failed "mmdebstrap could not build the root" "$cache/mmdebstrap.log"
    rm -f "$cache"/root.new.*
    exit 1
  fi
  rm -f "$cache/mmdebstrap.log"
  printf 'key=%s\ncreated=%s\nsha256=%s\n' "$key" "$(date +%s)" \
    "$(sha256sum <"$cache/root.new.tar.gz" | cut -d' ' -f1)" >"$stamp.new"
  mv "$cache/root.new.tar.gz" "$tarball"
  mv "$stamp.new" "$stamp"
fi
[ "$prepare" = 0 ] || exit 0

# Mount points under the root, deepest first (there should be none: /proc lives in a namespace).
# shellcheck disable=SC2317 # called by the trap
mounts_under_root()
{
  awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts | sort -r
}

# Inside the root (root_command, set once the root is there), with a clean environment and a /proc that only
# this command sees; whatever it started ends with it.
in_root()
{
  "${root_command[@]}" "$@"
}

# The packages apt downloaded go back to the cache (those the archive no longer has are dropped), so
# that the next run downloads little.
# shellcheck disable=SC2317 # called by the trap
keep_downloads()
{
  [ -d "$root/var/cache/apt/archives" ] || return 0
  # Only trims the download cache: the test has been judged already.
  in_root apt-get -qq autoclean >/dev/null 2>&1 || :
  mkdir -p "$cache/archives"
  find "$cache/archives" -maxdepth 1 -name '*.deb' -delete
  find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -a {} "$cache/archives/" \;
}

# shellcheck disable=SC2317 # called by the trap
cleanup()
{
  if [ -n "$root" ]; then
    # Keeping the downloads only saves time next run; a mount that will not go is reported below.
    keep_downloads >/dev/null 2>&1 || :
    local m
    mounts_under_root | while read -r m; do umount -l "$m" || :; done
    if [ -n "$(mounts_under_root)" ]; then
      echo "clean_system_install: still mounted under $root; left $work in place" >&2
      return
    fi
  fi
  [ -n "$work" ] && rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

work=$(mktemp -d "${TMPDIR:-/tmp}/dravenhold-clean-root.XXXXXX")
root=$work/root
log=$work/log
root_command=(unshare --mount --propagation private --pid --fork --kill-child --mount-proc="$root/proc"
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
mkdir "$root"
tar -xzf "$tarball" -C "$root" --numeric-owner
if [ -d "$cache/archives" ]; then
  find "$cache/archives" -maxdepth 1 -name '*.deb' -exec cp -a {} "$root/var/cache/apt/archives/" \;
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
deb_name=$(basename "$deb")
install -m 0644 "$deb" "$root/tmp/$deb_name"

# shellcheck disable=SC2016 # dpkg-query's fields
installed_packages()
{
  in_root dpkg-query -W -f='${db:Status-Status} ${Package}\n' | awk '$1 == "installed" { print $2 }' | sort
}

#-----------------------------------------------------------------------------------------------------
if ! in_root apt-get -q update >"$log" 2>&1; then
  failed "apt-get update inside the root" "$log"
  exit 1
fi
installed_packages >"$work/before"
if ! in_root sh -c "cd /tmp && apt-get install -y ./$deb_name" >"$log" 2>&1; then
  failed "apt-get install ./$deb_name on a minimal $release (a Depends the archive cannot satisfy?)" "$log"
  exit 1
fi
installed_packages >"$work/after"
added=$(comm -13 "$work/before" "$work/after" | { grep -vx "$package" || :; } | paste -sd ' ')
if [ "$(in_root dpkg-query -W -f="\${Version}" "$package")" != "$version" ]; then
  failed "$package $version is not what dpkg has installed"
else
  passed "apt installed $package $version on a minimal $release with: ${added:-nothing else}"
fi

toolchain=$(grep -E '^(gcc|g\+\+|cpp|clang|cmake|make|ninja-build|binutils)(-[0-9.]+)?$|^binutils-|-dev$|^libhwy' \
  "$work/after" || :) # nothing found is the good case
if [ -n "$toolchain" ]; then
  failed "installing $package brought build tools, -dev packages or libhwy: $(paste -sd ' ' <<<"$toolchain")"
else
  passed "no compiler, build tool, -dev package or libhwy installed"
fi

# The package's regular files that start with the ELF magic.
elf_files=()
while IFS= read -r path; do
  if [ ! -f "$root$path" ] || [ -L "$root$path" ]; then
    continue
  fi
  cmp -s -n 4 "$root$path" <(printf '\177ELF') && elf_files+=("$path")
done < <(in_root dpkg-query -L "$package")
if [ ${#elf_files[@]} -eq 0 ]; then
  failed "$package installed no ELF file"
fi
unresolved=0
for path in "${elf_files[@]}"; do
  if ! in_root ldd "$path" >"$log" 2>&1; then
    failed "ldd $path inside the root" "$log"
    unresolved=1
  elif grep -q 'not found' "$log"; then
    grep 'not found' "$log" >"$work/missing"
    failed "ldd $path inside the root: libraries not found" "$work/missing"
    unresolved=1
  fi
done
[ ${#elf_files[@]} -gt 0 ] && [ $unresolved -eq 0 ] &&
  passed "all libraries found (ldd) for the ${#elf_files[@]} ELF files: ${elf_files[*]}"

# The framework opens these itself when it makes a window: no ldd can see them.
for library in libX11.so.6 libXext.so.6; do
  if in_root ldconfig -p | grep -qF "$library "; then
    passed "$library, which the framework opens at run time, is installed"
  else
    failed "$library, which the framework opens for every window, did not come with the package"
  fi
done

unloadable=0
loaded=()
for path in "${elf_files[@]}"; do
  [[ $path == *.so || $path == *.clap ]] || continue
  loaded+=("$path")
  # shellcheck disable=SC2016 # perl's variables
  if ! in_root env PERL_DL_NONLAZY=1 perl -e \
    'require DynaLoader; DynaLoader::dl_load_file($ARGV[0], 0) or die DynaLoader::dl_error(), "\n"' \
    "$path" >"$log" 2>&1; then
    failed "dlopen(RTLD_NOW) of $path inside the root" "$log"
    unloadable=1
  fi
done
if [ ${#loaded[@]} -eq 0 ]; then
  failed "$package installed no plug-in shared object"
elif [ $unloadable -eq 0 ]; then
  passed "dlopen with every symbol bound (RTLD_NOW): ${loaded[*]}"
fi

expected="dravenhold-render (Dravenhold) $version"
if ! in_root timeout 60 dravenhold-render --version >"$log" 2>&1; then
  failed "dravenhold-render --version" "$log"
elif [ "$(head -n 1 "$log")" != "$expected" ]; then
  failed "dravenhold-render --version: first line is not '$expected'" "$log"
else
  passed "dravenhold-render --version: $expected"
fi

rendered=1
for render in "x.wav --bypass" "y.wav --set drive=12"; do
  read -r file options <<<"$render"
  # shellcheck disable=SC2086 # the options are words
  if ! in_root timeout 300 dravenhold-render --quiet $options "/tmp/$file" >"$log" 2>&1; then
    failed "dravenhold-render --quiet $options /tmp/$file" "$log"
    rendered=0
  elif [ ! -s "$root/tmp/$file" ] || [ "$(head -c 4 "$root/tmp/$file")" != RIFF ] ||
    [ "$(tail -c +9 "$root/tmp/$file" | head -c 4)" != WAVE ]; then
    failed "dravenhold-render --quiet $options /tmp/$file exited 0 but wrote no WAV file" "$log"
    rendered=0
  fi
done
if [ $rendered -eq 1 ]; then
  if cmp -s "$root/tmp/x.wav" "$root/tmp/y.wav"; then
    failed "dravenhold-render: the bypassed and the driven renders are the same file"
  else
    passed "dravenhold-render wrote /tmp/x.wav (--bypass, $(stat -c %s "$root/tmp/x.wav") bytes) and" \
      "/tmp/y.wav (--set drive=12, $(stat -c %s "$root/tmp/y.wav") bytes)"
  fi
fi

# The package unpacked on this machine, for what the checks below compare with.
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"

# The plot's title, axis labels and legends are drawn with whatever fonts the framework finds here; the
# reference is the same program from the same package drawing on this machine, which has fonts.
reference=$work/reference
mkdir -p "$reference"
if ! in_root timeout 300 dravenhold-render --quiet --plot /tmp/plot.png /tmp/plot.wav >"$log" 2>&1; then
  failed "dravenhold-render --plot /tmp/plot.png inside the root" "$log"
elif ! (cd "$reference" && timeout 300 "$unpacked/usr/bin/dravenhold-render" --quiet --plot plot.png \
  plot.wav) >"$log" 2>&1; then
  failed "the package's dravenhold-render --plot on this machine, for the reference" "$log"
elif ! python3 "$here/plot_text.py" "$root/tmp/plot.png" "$reference/plot.png" >"$log" 2>&1; then
  failed "dravenhold-render --plot drew no text on a minimal $release (no font the framework finds?)" "$log"
else
  passed "dravenhold-render --plot draws its text: $(cat "$log")"
fi

# What a desktop runs from the menu: Exec with its field codes (%U and the like) left out, found on PATH.
entry=/usr/share/applications/dravenhold.desktop
exec_line=$(sed -n 's/^Exec=//p' "$root$entry" | head -n 1 | sed 's/ *%[fFuUdDnNickvm]//g')
program=${exec_line%% *}
# shellcheck disable=SC2016 # expanded by the shell inside the root
resolved=$(in_root sh -c 'command -v "$1"' sh "$program" || :) # nothing found is reported just below
if [ -z "$exec_line" ]; then
  failed "$entry has no Exec"
elif [ -z "$resolved" ]; then
  failed "$entry: Exec=$exec_line finds no program on the PATH"
elif ! in_root dpkg -S "$resolved" >"$log" 2>&1 || ! grep -q "^$package: " "$log"; then
  failed "$entry: Exec=$exec_line runs $resolved, which is no program of $package" "$log"
elif [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  failed "the desktop entry's program needs a display (DISPLAY) and xdotool to be seen: scripts/test-package" \
    "gives both"
else
  # The program inside the root draws on this machine's display through its abstract socket, which the
  # chroot shares; no X server is installed in the root, so nothing here can stand in for a Depends.
  "${root_command[@]}" DISPLAY="$DISPLAY" timeout -k 5 60 sh -c "exec $exec_line" >"$work/app.log" 2>&1 &
  app=$!
  shown=0
  for _ in $(seq 1 60); do
    if xdotool search --onlyvisible --name '^Dravenhold$' >/dev/null 2>&1; then
      shown=1
      break
    fi
    kill -0 "$app" 2>/dev/null || break
    sleep 0.5
  done
  # unshare ignores SIGTERM while it waits; killed, it takes the root's whole process tree with it
  # (--kill-child). It may have ended already: either way it is waited for, its status and the shell's
  # note of the kill saying nothing.
  kill -KILL "$app" 2>/dev/null || :
  wait "$app" 2>/dev/null || :
  if [ $shown -eq 1 ]; then
    passed "the desktop entry's Exec=$exec_line runs $resolved, which shows its window"
  else
    failed "the desktop entry's Exec=$exec_line ($resolved) showed no window within 30 s" "$work/app.log"
  fi
fi

# A host inside the root: the hosted tests built on this machine, against the installed plug-ins, with
# a home of their own whose plug-in folders are empty (the framework's LV2 host then finds the copy in
# /usr/lib/lv2). Their editors open on this machine's display, as the Standalone's window did.
if [ -n "$host" ]; then
  install -m 0755 "$host" "$root/tmp/hosted-tests"
  mkdir -p "$root/tmp/host-home"
  if [ -z "${DISPLAY:-}" ]; then
    failed "the hosted tests need a display (DISPLAY): scripts/test-package gives one"
  elif ! "${root_command[@]}" DISPLAY="$DISPLAY" HOME=/tmp/host-home \
    DRAVENHOLD_INSTALLED_VST3=/usr/lib/vst3/Dravenhold.vst3 DRAVENHOLD_INSTALLED_HOME=/tmp/host-home \
    DRAVENHOLD_INSTALLED_VST3_PRESETS=/usr/share/vst3/presets/Quenford/Dravenhold \
    DRAVENHOLD_INSTALLED_STANDALONE=/usr/bin/dravenhold \
    timeout 600 /tmp/hosted-tests --gtest_filter='Formats/HostedPlugin.*' --gtest_brief=1 >"$log" 2>&1; then
    failed "a host inside the root (the hosted tests) with the installed VST3 and LV2" "$log"
  else
    ran=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | tail -n 1)
    if [ -z "$ran" ] || [ "$ran" -eq 0 ]; then
      failed "the hosted tests inside the root ran no test" "$log"
    else
      passed "a host inside the root loaded the installed VST3 and LV2, played audio through them and opened" \
        "their editors ($ran hosted tests)"
    fi
  fi
fi

# The Linux archive where only what the .deb's Depends brought is installed: nothing of the build machine.
if [ -n "$archive" ]; then
  mkdir -p "$root/opt/archive"
  tar -C "$root/opt/archive" -xzf "$archive"
  unresolved=0
  count=0
  while IFS= read -r -d '' path; do
    cmp -s -n 4 "$path" <(printf '\177ELF') || continue
    count=$((count + 1))
    if ! in_root ldd "${path#"$root"}" >"$log" 2>&1 || grep -q 'not found' "$log"; then
      failed "ldd ${path#"$root"} (from the archive) inside the root" "$log"
      unresolved=1
    fi
  done < <(find "$root/opt/archive" -type f -print0)
  if [ "$count" -eq 0 ]; then
    failed "$(basename "$archive") holds no ELF file"
  elif [ $unresolved -eq 0 ]; then
    passed "all libraries found (ldd) for the $count ELF files of $(basename "$archive")"
  fi
  renderer=$(cd "$root" && find opt/archive -name dravenhold-render -type f | head -n 1)
  if [ -z "$renderer" ]; then
    failed "$(basename "$archive") holds no dravenhold-render"
  elif ! in_root timeout 300 "/$renderer" --quiet --set drive=12 /tmp/archive.wav >"$log" 2>&1 ||
    [ "$(head -c 4 "$root/tmp/archive.wav" 2>/dev/null)" != RIFF ]; then
    failed "the archive's dravenhold-render inside the root" "$log"
  elif ! cmp -s "$root/tmp/archive.wav" "$root/tmp/y.wav"; then
    failed "the archive's renderer and the .deb's render the same settings differently"
  else
    passed "the archive's dravenhold-render renders inside the root, the same file as the .deb's"
  fi
fi

# apt leaves out a Recommends or Suggests it cannot find without a word, so each name is looked up.
if python3 "$here/check_package.py" relations "$deb" chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin apt-cache \
  >"$log" 2>&1; then
  passed "every name in Depends, Recommends and Suggests has a candidate in the archive"
else
  failed "Depends, Recommends or Suggests names what the archive does not have" "$log"
fi

#-----------------------------------------------------------------------------------------------------
# An upgrade from an older version: ours repacked, with a file in a bundle and a preset that this version
# no longer ships, and a file whose contents changed.
retired=(/usr/lib/lv2/Dravenhold.lv2/retired.ttl /usr/share/doc/dravenhold/presets/Retired.dravenhold)
changed=/usr/lib/lv2/Dravenhold.lv2/dsp.ttl
older_package()
{
  local tree=$work/older path
  cp -a "$unpacked" "$tree"
  dpkg-deb -e "$deb" "$tree/DEBIAN"
  sed -i "s/^Version: .*/Version: $older_version/" "$tree/DEBIAN/control"
  for path in "${retired[@]}"; do
    echo "shipped by $older_version only" >"$tree$path"
  done
  sed -i "s/doap:revision \"$version\"/doap:revision \"$older_version\"/" "$tree$changed"
  if cmp -s "$tree$changed" "$unpacked$changed"; then
    echo "$changed names no revision $version to change" >&2
    return 1
  fi
  (cd "$tree" && find usr -type f -exec md5sum {} + | sort -k 2 >DEBIAN/md5sums)
  # Uncompressed: made and unpacked at once.
  dpkg-deb --root-owner-group -Znone -b "$tree" "$root/tmp/older.deb" >/dev/null
}
# The files and folders of the package (as unpacked above), as dpkg -L names them; the top folder, which
# dpkg lists only when the archive holds it, is left out on both sides.
package_paths()
{
  (cd "$unpacked" && find . -mindepth 1) | sed 's|^\./|/|' | sort -u
}
if ! dpkg --compare-versions "$older_version" lt "$version"; then
  failed "$older_version is not older than $version: no upgrade to test"
elif ! older_package >"$log" 2>&1; then
  failed "making $package $older_version from $deb_name" "$log"
elif ! in_root sh -c "dpkg --purge $package && cd /tmp && apt-get install -y ./older.deb" >"$log" 2>&1 ||
  [ "$(in_root dpkg-query -W -f="\${Version}" "$package")" != "$older_version" ]; then
  failed "installing $package $older_version in place of $version" "$log"
elif ! in_root test -f "${retired[0]}"; then
  failed "$package $older_version is installed without its file ${retired[0]}"
elif ! in_root sh -c "cd /tmp && apt-get install -y ./$deb_name" >"$log" 2>&1; then
  failed "apt-get install ./$deb_name over $package $older_version" "$log"
else
  upgraded=1
  if ! grep -q " upgrade $package:amd64 $older_version $version\$" "$root/var/log/dpkg.log"; then
    failed "dpkg logged no upgrade of $package from $older_version to $version" "$root/var/log/dpkg.log"
    upgraded=0
  fi
  if [ "$(in_root dpkg-query -W -f="\${Version}" "$package")" != "$version" ]; then
    failed "after the upgrade dpkg has $package $(in_root dpkg-query -W -f="\${Version}" "$package")"
    upgraded=0
  fi
  # grep passes nothing on only for an empty list, which the comparison below reports.
  in_root dpkg-query -L "$package" | { grep -vx '/\.' || :; } | sort -u >"$work/listed"
  for path in "${retired[@]}"; do
    if [ -e "$root$path" ] || grep -qxF "$path" "$work/listed"; then
      failed "the upgrade left $path, which only $older_version shipped"
      upgraded=0
    fi
  done
  # dpkg's own list is exactly the package's, and every file is there with this version's contents.
  package_paths >"$work/shipped"
  if ! diff "$work/shipped" "$work/listed" >"$log"; then
    failed "after the upgrade dpkg's file list differs from $deb_name's (< package, > dpkg)" "$log"
    upgraded=0
  fi
  while IFS= read -r path; do
    [ -e "$root$path" ] || echo "$path"
  done <"$work/shipped" >"$log"
  if [ -s "$log" ]; then
    failed "after the upgrade these files of $version are missing" "$log"
    upgraded=0
  fi
  if ! in_root dpkg --verify "$package" >"$log" 2>&1 || [ -s "$log" ]; then
    failed "after the upgrade dpkg --verify finds files that are not $version's" "$log"
    upgraded=0
  fi
  [ $upgraded -eq 0 ] ||
    passed "apt upgraded $package $older_version to $version: its $(wc -l <"$work/shipped") paths as shipped," \
      "none of the older's own left"
fi

# The LV2 host's tools come last, so that nothing they bring can hide a missing dependency above.
if ! in_root apt-get install -y -q --no-install-recommends lilv-utils >"$log" 2>&1; then
  failed "apt-get install lilv-utils inside the root" "$log"
else
  if ! in_root lv2ls >"$log" 2>&1 || ! grep -qFx "$uri" "$log"; then
    failed "lv2ls does not list $uri" "$log"
  else
    passed "lv2ls lists $uri"
  fi
  if ! in_root lv2info "$uri" >"$log" 2>&1 || ! grep -qF "file:///usr/lib/lv2/Dravenhold.lv2/" "$log"; then
    failed "lv2info $uri does not name /usr/lib/lv2/Dravenhold.lv2/" "$log"
  else
    passed "lv2info finds the plug-in in /usr/lib/lv2/Dravenhold.lv2/"
  fi
fi

exit $status
