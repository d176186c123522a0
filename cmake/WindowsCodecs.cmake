# The image libraries that Debian's JUCE leaves to the system (it forces its bundled copies off), for the
# Windows cross-build: zlib from Debian's MinGW package, libpng and libjpeg-turbo built from Debian's own
# source packages as static libraries. FLAC and Ogg Vorbis stay off: the Windows build reads WAV and AIFF.
set(_mingw_root /usr/x86_64-w64-mingw32)
find_library(DRAVENHOLD_MINGW_ZLIB NAMES libz.a PATHS ${_mingw_root}/lib NO_DEFAULT_PATH)
if(NOT DRAVENHOLD_MINGW_ZLIB)
    message(FATAL_ERROR "zlib for MinGW not found: install libz-mingw-w64-dev")
endif()

# The versions the running release has.
debian_upstream_version(DRAVENHOLD_PNG_VERSION libpng-dev)
debian_upstream_version(DRAVENHOLD_JPEG_VERSION libjpeg62-turbo-dev)
debian_source_library(libpng1.6 VERSION ${DRAVENHOLD_PNG_VERSION} PREFIX_VARIABLE DRAVENHOLD_PNG_PREFIX
    CMAKE_ARGS -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
               -DZLIB_LIBRARY=${DRAVENHOLD_MINGW_ZLIB} -DZLIB_INCLUDE_DIR=${_mingw_root}/include)
# Its install folders typed as paths: untyped, its own GNUInstallDirs turns `lib` into a folder of the
# directory cmake was started from.
debian_source_library(libjpeg-turbo VERSION ${DRAVENHOLD_JPEG_VERSION} PREFIX_VARIABLE DRAVENHOLD_JPEG_PREFIX
    CMAKE_ARGS -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
               -DCMAKE_INSTALL_LIBDIR:PATH=lib -DCMAKE_INSTALL_BINDIR:PATH=bin
    POST_INSTALL_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/finish_libjpeg_for_juce.cmake)

add_library(dravenhold_codecs INTERFACE)
target_include_directories(dravenhold_codecs SYSTEM INTERFACE
    ${DRAVENHOLD_PNG_PREFIX}/include ${DRAVENHOLD_JPEG_PREFIX}/include)
target_link_libraries(dravenhold_codecs INTERFACE
    ${DRAVENHOLD_PNG_PREFIX}/lib/libpng16.a ${DRAVENHOLD_JPEG_PREFIX}/lib/libjpeg.a ${DRAVENHOLD_MINGW_ZLIB})
target_compile_definitions(dravenhold_codecs INTERFACE JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0)

# Linked in statically as well (the toolchain's -static): zlib from the MinGW package, GCC's C++ runtime and
# the MinGW-w64 C runtime with its threads library.
set_property(GLOBAL APPEND PROPERTY DRAVENHOLD_STATIC_COMPONENTS zlib gcc-runtime mingw-w64-runtime winpthreads)
