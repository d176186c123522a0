# shellcheck shell=bash
# The steps every script in scripts/ shares. Sourced, never run:
#   source "$(dirname "$0")/lib.sh"
# It turns on strict mode, moves to the checkout's top folder and sets:
#   root        the checkout
#   jobs        parallel build jobs (DRAVENHOLD_JOBS, default: the number of cores)
#   build_dir   the Release build folder (DRAVENHOLD_BUILD_DIR, default build), absolute
#   SUDO        "sudo" when not root, else empty
# Output stays quiet on success; a failed step shows the end of its log and where the whole log is.
# Started through sudo by a user who owns the checkout, a script runs again as that user (with the
# DRAVENHOLD_* and CI variables), so that the build folders, the compiler cache, out/ and the installed
# plug-ins stay the user's; only what needs root runs through sudo ($SUDO, as_root).

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ] &&
    [ "$(stat -c %U "$root")" = "$SUDO_USER" ] && command -v sudo >/dev/null; then
    _kept=()
    for _name in $(compgen -e); do
        case $_name in
            DRAVENHOLD_* | CI) _kept+=("$_name=${!_name}") ;;
        esac
    done
    exec sudo -u "$SUDO_USER" -H env "${_kept[@]}" "$(realpath "$0")" "$@"
fi
cd "$root"
jobs=${DRAVENHOLD_JOBS:-$(nproc)}
export DRAVENHOLD_JOBS=$jobs
build_dir=$(realpath -m "${DRAVENHOLD_BUILD_DIR:-build}")
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo

#-----------------------------------------------------------------------------------------------------
# Clean-up run when the script ends, however it ends, last registered first. A script that needs its
# own clean-up registers it here instead of setting an EXIT trap, which would replace this one.
_at_exit_actions=()
at_exit()
{
    _at_exit_actions+=("$1")
}
_run_at_exit()
{
    local status=$? i
    for ((i = ${#_at_exit_actions[@]} - 1; i >= 0; i--)); do
        if ! eval "${_at_exit_actions[i]}"; then
            echo "clean-up step failed: ${_at_exit_actions[i]}" >&2
            [ "$status" -ne 0 ] || status=1
        fi
    done
    exit "$status"
}
trap _run_at_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# A temporary folder removed on exit, its path in the variable named VARIABLE (not through $(...):
# a subshell's clean-up would be lost).
#   temp_dir VARIABLE [LABEL]
temp_dir()
{
    local made
    made=$(mktemp -d "${TMPDIR:-/tmp}/dravenhold-${2:-work}.XXXXXX")
    at_exit "rm -rf '$made'"
    printf -v "$1" %s "$made"
}

#-----------------------------------------------------------------------------------------------------
# Runs a command with its output in LOG; on failure shows the end of LOG (without the build tool's
# progress lines) and returns the command's status.
#   quietly LOG COMMAND...
quietly()
{
    local log=$1 status=0
    shift
    mkdir -p "$(dirname "$log")"
    "$@" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        grep -v '^\[[0-9]*/[0-9]*\] ' "$log" | tail -n 60 >&2
        echo "failed ($status): $* (whole output: $log)" >&2
    fi
    return "$status"
}

# shellcheck source=scripts/packages.sh
source "$root/scripts/packages.sh"

# Installs the Debian packages of the list that are missing, saying which. Packages of another
# architecture (name:arm64) bring that architecture in first. One installation at a time: a second
# waits for the first (scripts/test installs every stage's packages in the background) and then finds
# its packages there.
#   need_packages PACKAGE...
need_packages()
{
    local missing=() package arch log lock status=0
    lock=/run/lock/dravenhold-packages.lock
    [ -w /run/lock ] || lock=/tmp/dravenhold-packages.lock
    # Opened for reading: a lock file that root made (mode 644) then serves a user as well.
    [ -e "$lock" ] || : >>"$lock"
    exec {lock_fd}<"$lock"
    flock "$lock_fd"
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        exec {lock_fd}>&-
        return 0
    fi
    echo "Installing: ${missing[*]}" >&2
    for package in "${missing[@]}"; do
        arch=${package#*:}
        if [ "$arch" != "$package" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            $SUDO dpkg --add-architecture "$arch"
        fi
        # The live tests need no real-time limits of the machine's: leave its limits as they are.
        if [ "$package" = jackd2 ]; then
            echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
        fi
    done
    log=$(mktemp)
    quietly "$log" $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq &&
        quietly "$log" $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
            --no-install-recommends "${missing[@]}" || status=$?
    rm -f "$log"
    exec {lock_fd}>&-
    return "$status"
}

# Installs what the named lists of scripts/packages.sh hold.
#   need_packages_for LIST...
need_packages_for()
{
    local packages
    packages=$(packages_of "$@") || return 1
    # shellcheck disable=SC2086 # one package per word
    need_packages $packages
}

# Runs a command as root: through sudo when this script runs as a user, with the display (if any) it has
# here. sudo's -H gives it root's home, so that what it caches goes there, never as root's files into the
# user's home.
#   as_root COMMAND...
as_root()
{
    if [ -z "$SUDO" ]; then
        "$@"
    else
        sudo -H env ${DISPLAY:+DISPLAY="$DISPLAY"} "$@"
    fi
}

#-----------------------------------------------------------------------------------------------------
# The compiler cache keyed on paths relative to the checkout, so that a fresh clone elsewhere reuses it.
# The framework's core module reads __DATE__ and __TIME__ (for a compilation date nothing of ours asks
# for): without time_macros it would compile afresh in every build folder of every run.
use_ccache()
{
    export CCACHE_BASEDIR=$root
    export CCACHE_NOHASHDIR=1
    case ",${CCACHE_SLOPPINESS:-}," in
        *,time_macros,*) ;;
        *) export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}time_macros ;;
    esac
}

# Third-party sources (cmake/ThirdParty.cmake): the tarballs from DRAVENHOLD_THIRD_PARTY_DIR, else from
# ../shared/third-party beside the checkout when that is there; with neither, the builds fetch them by git.
third_party_dir=${DRAVENHOLD_THIRD_PARTY_DIR:-}
if [ -z "$third_party_dir" ] && [ -d "$root/../shared/third-party" ]; then
    third_party_dir=$root/../shared/third-party
fi
[ -z "$third_party_dir" ] || third_party_dir=$(realpath -m "$third_party_dir")
# What every configure of the project is given, always, so that a build folder configured before with
# other settings follows these: the tarballs' folder (empty: fetch) and whether CLAP is built.
third_party_args=(-DDRAVENHOLD_THIRD_PARTY_DIR="$third_party_dir" -DDRAVENHOLD_CLAP="${DRAVENHOLD_CLAP:-ON}")

# Whether the CLAP format is built: on unless DRAVENHOLD_CLAP turns it off (a configure without its
# sources stops instead).
has_clap()
{
    case ${DRAVENHOLD_CLAP:-ON} in
        [Oo][Ff][Ff] | [Nn][Oo] | [Ff][Aa][Ll][Ss][Ee] | 0 | [Nn]) return 1 ;;
        *) return 0 ;;
    esac
}
# The CLAP targets when the format is built, for a build's target list.
clap_targets()
{
    if has_clap; then echo "$@"; fi
}

# The framework as Debian installed it: JUCE 7.0.5 on Debian 12, 8.0.6 on Debian 13.
#   juce_version        its upstream version (7.0.5)
#   juce_cmake_dir      its CMake package folder, for a cross-build's find_package (JUCE_DIR)
juce_version()
{
    local version
    # shellcheck disable=SC2016 # dpkg-query's field
    version=$(dpkg-query -W -f='${source:Upstream-Version}' juce-modules-source 2>/dev/null) || version=""
    [ -n "$version" ] || { echo "juce-modules-source is not installed (scripts/bootstrap installs it)" >&2; return 1; }
    echo "${version%%+*}"
}
juce_cmake_dir()
{
    local config
    config=$(dpkg -L juce-modules-source 2>/dev/null | grep '/JUCEConfig\.cmake$' | head -n 1)
    [ -n "$config" ] || { echo "juce-modules-source installed no JUCEConfig.cmake" >&2; return 1; }
    dirname "$config"
}

# What ships (the packages, the Windows build) is built from one framework, JUCE 7.0.5, Debian 12's: JUCE 8
# dropped MinGW, so Windows needs 7, and the Linux packages keep Debian 12's glibc 2.36 as their baseline.
# Elsewhere the script stops with status 77, "could not run here", saying why.
#   need_juce7 WHAT
need_juce7()
{
    local version
    # Only the framework, so that no cross tools are installed for nothing.
    need_packages juce-modules-source || exit 1
    version=$(juce_version) || exit 1
    [ "${version%%.*}" != 7 ] || return 0
    echo "$1 needs JUCE 7 (Debian 12's juce-modules-source 7.0.5); this machine has JUCE $version, and JUCE 8" \
        "dropped the MinGW support the Windows build relies on" >&2
    exit 77
}

# Configures a Release build folder (extra arguments go to cmake, e.g. a toolchain file).
#   configure_release DIR [CMAKE_ARGUMENT...]
configure_release()
{
    local dir=$1
    shift
    use_ccache
    quietly "$dir/configure.log" cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "${third_party_args[@]}" "$@"
}

# Builds targets of a configured folder (none: everything).
#   build_targets DIR [TARGET...]
build_targets()
{
    local dir=$1
    shift
    use_ccache
    if [ $# -gt 0 ]; then
        quietly "$dir/build.log" cmake --build "$dir" --parallel "$jobs" --target "$@"
    else
        quietly "$dir/build.log" cmake --build "$dir" --parallel "$jobs"
    fi
}

# The Release build in $build_dir: configured, then the given targets (none: everything) built. One at a
# time: stages that run side by side both ask for it.
release_build()
{
    mkdir -p "$build_dir"
    (
        flock 9 && configure_release "$build_dir" && build_targets "$build_dir" "$@"
    ) 9>"$build_dir/.build.lock"
}

# Configures a build folder with the release's clang (clang-$llvm_version: scripts/packages.sh), without
# the tools and benchmarks. --sanitize FLAGS compiles and links everything with them, optimised lightly
# (-O1) and with assertions on, with the line tables that a sanitizer's report takes its files and lines
# from (full -g makes the framework slower to compile and link, and no report shows more with it);
# without it, the build's own settings choose (the fuzzer's CMake adds its sanitizers itself). These
# builds are tested, never shipped: they link the system's shared codecs instead of building static ones
# for each set of flags.
#   configure_clang DIR [--sanitize FLAGS] [CMAKE_ARGUMENT...]
configure_clang()
{
    local dir=$1 flags=()
    shift
    if [ "${1:-}" = --sanitize ]; then
        flags=(-DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" -DCMAKE_EXE_LINKER_FLAGS="$2"
               -DCMAKE_SHARED_LINKER_FLAGS="$2" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only"
               -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only")
        shift 2
    fi
    use_ccache
    quietly "$dir/configure.log" env CC="clang-$llvm_version" CXX="clang++-$llvm_version" \
        cmake -S "$root" -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "${flags[@]}" -DDRAVENHOLD_BUILD_TOOLS=OFF -DDRAVENHOLD_BUILD_BENCH=OFF \
        -DDRAVENHOLD_STATIC_CODECS=OFF "${third_party_args[@]}" "$@"
}

# The AddressSanitizer + UndefinedBehaviorSanitizer folder, shared by the sanitizer tests and the
# saved-state fuzzer (whose coverage instrumentation it adds to the plug-in's code), so that both use one
# compiled copy.
#   configure_asan DIR [CMAKE_ARGUMENT...]
fuzz_targets=(dravenhold_state_fuzz dravenhold_state_seeds)
configure_asan()
{
    local dir=$1
    shift
    configure_clang "$dir" --sanitize "-fsanitize=address,undefined -fno-omit-frame-pointer" \
        -DDRAVENHOLD_BUILD_TESTS=ON -DDRAVENHOLD_FUZZ=ON "$@"
}

#-----------------------------------------------------------------------------------------------------
# Starts a virtual display of this script's own (a free number, chosen by the server), exports DISPLAY,
# and ends the server on exit.
start_display()
{
    local dir
    temp_dir dir display
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/number" >"$dir/xvfb.log" 2>&1 &
    local pid=$!
    at_exit "kill $pid 2>/dev/null; wait $pid 2>/dev/null || :"
    local deadline=$((SECONDS + 30))
    until [ -s "$dir/number" ]; do
        if [ $SECONDS -ge $deadline ] || ! kill -0 "$pid" 2>/dev/null; then
            tail -n 20 "$dir/xvfb.log" >&2
            echo "the virtual display did not start" >&2
            return 1
        fi
        sleep 0.1
    done
    DISPLAY=:$(head -n 1 "$dir/number")
    export DISPLAY
}

# Runs a command on a virtual display of its own, ended with the command.
#   on_display COMMAND...
on_display()
{
    (
        _at_exit_actions=()
        trap _run_at_exit EXIT
        start_display || exit 1
        "$@"
    )
}

# Points HOME, the XDG folders and the runtime folder at a temporary home, removed on exit, so that a
# user's own plug-ins, settings and servers are never read or touched. Call it after building: the
# compiler cache and the cached dependencies live under the real home.
temp_home()
{
    local dir
    temp_dir dir home
    export HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_CACHE_HOME=$dir/home/.cache
    export XDG_DATA_HOME=$dir/home/.local/share XDG_RUNTIME_DIR=$dir/run
    mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

#-----------------------------------------------------------------------------------------------------
# Points Wine at the prefix of a Windows build folder, as its wine-run does (never ~/.wine), makes the
# prefix if it is not there yet (about 10 s; two minutes at most, or Wine does not start here) and ends
# what runs in that prefix when the script ends. Wine's menu builder stays off: it would write the desktop's
# menu folders (and entries for Start menu shortcuts) into the user's home.
#   wine_prefix WINDOWS_BUILD_DIR LOG
wine_prefix()
{
    export WINEPREFIX="$1/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    # The prefix's server may already have ended by itself: then there is nothing to stop.
    at_exit 'wineserver -k >/dev/null 2>&1 || :'
    [ ! -f "$WINEPREFIX/system.reg" ] || return 0
    if ! quietly "$2" timeout 120 sh -c 'wineboot --init && wineserver -w' || [ ! -f "$WINEPREFIX/system.reg" ]; then
        rm -rf "$WINEPREFIX"
        echo "Wine did not start: it made no prefix (and has two minutes to)" >&2
        return 1
    fi
}

#-----------------------------------------------------------------------------------------------------
# The Windows files as the zip and the setup program ship them, laid out in TREE (made here): the VST3
# bundle, the .clap when built, the Standalone, the renderer (stripped), the factory presets for VST3 hosts
# and as saved states, the README, the licence and the notices (packaging/windows/notices.py).
#   windows_tree TREE WINDOWS_BUILD_DIR VST3_PRESETS STATE_PRESETS
windows_tree()
{
    local tree=$1 windows=$2 artefacts=$2/Dravenhold_artefacts/Release
    mkdir -p "$tree/VST3 Presets/Quenford/Dravenhold" "$tree/Presets"
    cp -R "$artefacts/VST3/Dravenhold.vst3" "$tree/"
    cp "$artefacts/Standalone/Dravenhold.exe" "$windows/tools/render/dravenhold-render.exe" "$tree/"
    x86_64-w64-mingw32-strip --strip-unneeded "$tree/Dravenhold.vst3/Contents/x86_64-win/Dravenhold.vst3"
    if has_clap; then
        cp "$artefacts/CLAP/Dravenhold.clap" "$tree/"
        x86_64-w64-mingw32-strip --strip-unneeded "$tree/Dravenhold.clap"
    fi
    x86_64-w64-mingw32-strip "$tree/Dravenhold.exe" "$tree/dravenhold-render.exe"
    cp "$3"/*.vstpreset "$tree/VST3 Presets/Quenford/Dravenhold/"
    cp "$4"/*.dravenhold "$tree/Presets/"
    cp "$root/packaging/windows/README.txt" "$tree/"
    cp "$root/LICENSE" "$tree/LICENSE.txt"
    # The notices of exactly what this build holds, with the licence texts that must travel with it.
    python3 "$root/packaging/windows/notices.py" "$windows/static-components.txt" >"$tree/COPYRIGHT.txt"
}

# An NSIS macro NAME FOLDER that deletes from FOLDER each .EXTENSION file of SOURCE, by name.
#   _delete_macro NAME SOURCE EXTENSION
_delete_macro()
{
    local file name
    echo "!macro $1 FOLDER"
    for file in "$2"/*."$3"; do
        [ -f "$file" ] || { echo "no .$3 file in $2" >&2; return 1; }
        name=$(basename "$file")
        # makensis reads $ as the start of a variable.
        # shellcheck disable=SC2016 # ${FOLDER} is the macro's, for makensis
        printf '  Delete "${FOLDER}\\%s"\n' "${name//\$/\$\$}"
    done
    echo "!macroend"
}

# The setup program of a Windows tree (packaging/windows/installer.nsi, Debian's makensis): the licence
# page shows the tree's LICENSE.txt and COPYRIGHT.txt, and the uninstaller deletes the tree's factory
# presets by name. Further arguments go to makensis.
#   windows_setup TREE VERSION SETUP [MAKENSIS_ARGUMENT...]
windows_setup()
{
    local tree=$1 version=$2 setup=$3 files
    shift 3
    temp_dir files setup
    # UTF-8 with a byte-order mark and CRLF: what the licence page reads as Unicode text.
    { printf '\357\273\277'; cat "$tree/LICENSE.txt"; printf '\n\n'; cat "$tree/COPYRIGHT.txt"; } |
        sed 's/$/\r/' >"$files/licence.txt"
    {
        echo "; The factory presets of $version by name, for the uninstaller."
        _delete_macro RemoveFactoryVst3Presets "$tree/VST3 Presets/Quenford/Dravenhold" vstpreset &&
            _delete_macro RemoveFactoryStates "$tree/Presets" dravenhold
    } >"$files/preset-names.nsh" || return 1
    quietly "$files/makensis.log" makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$tree" \
        -DLICENCE="$files/licence.txt" -DPRESET_NAMES="$files/preset-names.nsh" -DOUTFILE="$setup" \
        "$@" "$root/packaging/windows/installer.nsi"
}

#-----------------------------------------------------------------------------------------------------
# Runs a GoogleTest program (through a runner such as qemu or Wine if given first) with its output in
# LOG, and says how many tests ran. Fails when the program fails, and when it ran no test at all: a
# filter that matches nothing must not pass.
#   run_gtest NAME LOG COMMAND...
run_gtest()
{
    local name=$1 log=$2 ran
    shift 2
    quietly "$log" "$@" || { echo "$name: FAILED" >&2; return 1; }
    ran=$(tr -d '\r' <"$log" | sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' | tail -n 1)
    if [ -z "$ran" ] || [ "$ran" -eq 0 ]; then
        tail -n 20 "$log" >&2
        echo "$name: no test ran (whole output: $log)" >&2
        return 1
    fi
    echo "$name: $ran tests passed" >&2
}

# ctest in a build folder, on a virtual display of its own, its output in the folder's ctest.log: on
# success its closing lines, on failure the end of the log. Fails when no test matched.
#   run_ctest DIR [CTEST_ARGUMENT...]
run_ctest()
{
    local dir=$1
    shift
    if quietly "$dir/ctest.log" on_display ctest --test-dir "$dir" --output-on-failure --no-tests=error \
        --parallel "$jobs" "$@"; then
        sed -n '/tests passed, /,$p' "$dir/ctest.log"
    else
        return 1
    fi
}

#-----------------------------------------------------------------------------------------------------
# Another build's renderer (Windows under Wine, arm64 under qemu) held against the x86-64 Linux one of
# the Release build: the demo phrase at the four demo settings, each pair of files compared sample by
# sample within a stated bound (tests/support/compare_renders.py). Paths are relative to OUT, so that
# they read the same to both programs. Says which settings failed and returns non-zero if any did.
#   compare_demo_renders LABEL OUT RENDER_COMMAND...
compare_demo_renders()
{
    local label=$1 out=$2 setting name options status=0
    shift 2
    local settings=(
        "1-clean --bypass"
        "2-default"
        "3-boost-drive15 --set boost=on --set drive=15"
        "4-drive15-os4x --set drive=15 --set osEnable=on --set osX4=on"
    )
    mkdir -p "$out"
    for setting in "${settings[@]}"; do
        read -r name options <<<"$setting"
        # shellcheck disable=SC2086 # the options are words
        if ! (cd "$out" && timeout 120 "$build_dir/tools/render/dravenhold-render" -q $options "$name-x86_64.wav" &&
            timeout 600 "$@" -q $options "$name-$label.wav") >"$out/render-$name.log" 2>&1; then
            cat "$out/render-$name.log" >&2
            echo "$label: rendering $name failed" >&2
            status=1
            continue
        fi
        /usr/bin/python3 "$root/tests/support/compare_renders.py" "$out/$name-x86_64.wav" "$out/$name-$label.wav" \
            "$name" "$label" || { echo "$label: the renderer's $name differs from the x86-64 one's" >&2; status=1; }
    done
    return "$status"
}

# Waits up to 30 s for the Standalone's window on the current display, then photographs the screen into
# SHOT and holds the editor's face there against the x86-64 Linux picture (tests/support/check_screenshot.py).
#   check_standalone_face LABEL SHOT
check_standalone_face()
{
    local label=$1 shot=$2 i
    for ((i = 0; i < 60; i++)); do
        # xdotool finds no window (and says so by its status) until the Standalone shows one.
        if xdotool search --onlyvisible --name '^Dravenhold$' >/dev/null 2>&1; then
            # The first paint follows the window.
            sleep 3
            import -window root "$shot" &&
                python3 "$root/tests/support/check_screenshot.py" "$shot" "$root/docs/editor.png" && return 0
            echo "$label: the Standalone does not show the editor's face" >&2
            return 1
        fi
        sleep 0.5
    done
    echo "$label: the Standalone showed no window within 30 s" >&2
    return 1
}
