# shellcheck shell=bash
# The Debian packages each part of the suite asks for, in one place: every script installs its own lists
# (need_packages_for), so that it runs alone on a fresh machine, and scripts/test installs the union of
# the stages it runs once, at the start. Sourced by lib.sh.

# Where Debian 12 and 13 name things differently, the running release's names (/etc/os-release), kept
# here only:
#   llvm_version     clang and its runtime libraries: 14 on Debian 12, 19 on Debian 13
#                    (DRAVENHOLD_LLVM_VERSION chooses another that the release has)
#   live_recorder    the package of the live stage's recorder: jack-capture on 12; Debian 13 has none, and
#                    jack_rec comes with jack-example-tools there
# The 64-bit time renames (libasound2t64 and the like) touch none of our names: the -dev packages kept
# theirs, and the run-time libraries come in through them.
# shellcheck source=/dev/null # the machine's own
debian_release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_ID:-}") || debian_release=""
case $debian_release in
    12) llvm_version=14 live_recorder=jack-capture ;;
    *) llvm_version=19 live_recorder=jack-example-tools ;;
esac
llvm_version=${DRAVENHOLD_LLVM_VERSION:-$llvm_version}
export debian_release llvm_version live_recorder

declare -A package_lists=(
    # Building, the Release tests and the demo. help2man writes the renderer's manual page from its
    # --help; dpkg-shlibdeps finds the binaries with file. Highway's runtime and the codecs are built from
    # Debian's source packages (apt-get source unpacks them with dpkg-source); Highway's header-only
    # vector maths (hwy/contrib/math, the same release) comes from libhwy-dev. Nothing links libhwy.so.
    # git fetches the third-party sources (cmake/ThirdParty.cmake) where no tarballs are at hand.
    [bootstrap]="build-essential cmake ninja-build pkg-config ccache python3 git juce-modules-source
        libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
        libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
        libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
        libgtest-dev libgmock-dev googletest libbenchmark-dev lv2-dev lilv-utils
        xvfb xauth fonts-dejavu-core clang-$llvm_version libclang-rt-$llvm_version-dev valgrind help2man file dpkg-dev libhwy-dev"
    # The same libraries for arm64, and qemu-user: build steps that run a built program run it under qemu.
    [arm64-build]="crossbuild-essential-arm64 qemu-user pkg-config juce-modules-source cmake ninja-build
        dpkg-dev python3 ccache help2man file git
        libasound2-dev:arm64 libjack-jackd2-dev:arm64 libfreetype-dev:arm64 libfontconfig1-dev:arm64
        libx11-dev:arm64 libxext-dev:arm64 libxinerama-dev:arm64 libxrandr-dev:arm64 libxcursor-dev:arm64
        libxcomposite-dev:arm64 libgl-dev:arm64 zlib1g-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64"
    [arm64-test]="xvfb xauth imagemagick xdotool python3 python3-numpy file"
    # MinGW-w64 and Wine: build steps that run a built program run it under Wine. NSIS writes the setup
    # program (the package and the Windows stage both make it).
    [windows-build]="g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
        libz-mingw-w64-dev wine wine64 juce-modules-source cmake ninja-build dpkg-dev python3 ccache nsis git"
    [windows-test]="xvfb xauth imagemagick xdotool googletest python3 python3-numpy"
    [ardour]="ardour python3-numpy"
    [live]="jackd2 $live_recorder sndfile-tools jalv python3-numpy xvfb xauth"
    # 7zip lists and unpacks the Windows setup program, to hold it to the zip.
    [package]="lintian desktop-file-utils man-db lilv-utils xvfb xauth xdotool dpkg-dev mmdebstrap qemu-user
        python3-numpy 7zip"
    # The Debian 13 stage's root (its build packages are installed inside, by the scripts themselves).
    [debian13]="mmdebstrap"
    [validators]="xvfb xauth gcc binutils"
    [pluginval]="cmake ninja-build ccache git g++ pkg-config patch juce-modules-source libasound2-dev
        libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrender-dev libxrandr-dev
        libxinerama-dev libxcursor-dev libxcomposite-dev libgl-dev libflac-dev libvorbis-dev
        libogg-dev libpng-dev libjpeg-dev zlib1g-dev lv2-dev"
    [validator]="cmake ninja-build ccache git g++"
    [validator-windows]="cmake ninja-build ccache git g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
        binutils-mingw-w64-x86-64"
)

# The lists each stage of scripts/test needs, by the stage's script.
declare -A stage_package_lists=(
    [test-sanitizers]="bootstrap"
    [test-fuzz]="bootstrap"
    [test-tsan]="bootstrap"
    [test-arm64]="arm64-build arm64-test"
    [test-ardour]="ardour"
    [test-live]="live"
    [test-windows]="windows-build windows-test"
    [test-package]="package arm64-build windows-build"
    [test-validators]="validators pluginval validator validator-windows windows-build"
    [test-debian13]="debian13"
)

# The packages of the named lists, one per line, each once.
#   packages_of LIST...
packages_of()
{
    local list
    for list in "$@"; do
        [ -n "${package_lists[$list]+set}" ] || { echo "no package list named $list" >&2; return 1; }
        printf '%s\n' ${package_lists[$list]}
    done | awk '!seen[$0]++'
}
