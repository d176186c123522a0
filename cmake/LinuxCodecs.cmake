# The audio and image codecs that Debian's JUCE leaves to the system (it forces its bundled copies off),
# for Linux: FLAC, Ogg, Vorbis, libpng and libjpeg-turbo built from Debian's own source packages as static
# libraries, so that no shipped binary needs a codec library whose file name differs between distributions
# and releases (libFLAC.so.12 on Debian 12, .14 on Debian 13; libjpeg.so.62 here, .8 on Ubuntu and Arch).
# zlib stays the system's: libz.so.1 is the same everywhere. Each is the version the running release has
# (read from its -dev package), so that Debian 12 and 13 each build their own.
find_package(ZLIB REQUIRED)

debian_upstream_version(DRAVENHOLD_OGG_VERSION libogg-dev)
debian_upstream_version(DRAVENHOLD_FLAC_VERSION libflac-dev)
debian_upstream_version(DRAVENHOLD_VORBIS_VERSION libvorbis-dev)
debian_upstream_version(DRAVENHOLD_PNG_VERSION libpng-dev)
debian_upstream_version(DRAVENHOLD_JPEG_VERSION libjpeg62-turbo-dev)

set(_codec_common -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF -DINSTALL_MANPAGES=OFF)
debian_source_library(libogg VERSION ${DRAVENHOLD_OGG_VERSION} PREFIX_VARIABLE DRAVENHOLD_OGG_PREFIX
    CMAKE_ARGS ${_codec_common} -DINSTALL_CMAKE_PACKAGE_MODULE=OFF)
debian_source_library(flac VERSION ${DRAVENHOLD_FLAC_VERSION} PREFIX_VARIABLE DRAVENHOLD_FLAC_PREFIX
    CMAKE_ARGS ${_codec_common} -DWITH_OGG=OFF -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF
               -DBUILD_DOCS=OFF -DINSTALL_PKGCONFIG_MODULES=OFF -DINSTALL_CMAKE_CONFIG_MODULE=OFF)
debian_source_library(libvorbis VERSION ${DRAVENHOLD_VORBIS_VERSION} PREFIX_VARIABLE DRAVENHOLD_VORBIS_PREFIX
    CMAKE_ARGS ${_codec_common} -DOGG_INCLUDE_DIR=${DRAVENHOLD_OGG_PREFIX}/include
               -DOGG_LIBRARY=${DRAVENHOLD_OGG_PREFIX}/lib/libogg.a)
debian_source_library(libpng1.6 VERSION ${DRAVENHOLD_PNG_VERSION} PREFIX_VARIABLE DRAVENHOLD_PNG_PREFIX
    CMAKE_ARGS -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF)
debian_source_library(libjpeg-turbo VERSION ${DRAVENHOLD_JPEG_VERSION} PREFIX_VARIABLE DRAVENHOLD_JPEG_PREFIX
    CMAKE_ARGS -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
               -DCMAKE_INSTALL_LIBDIR:PATH=lib -DCMAKE_INSTALL_BINDIR:PATH=bin
    POST_INSTALL_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/finish_libjpeg_for_juce.cmake)

add_library(dravenhold_codecs INTERFACE)
# Ahead of the system's headers, which may be of another release.
target_include_directories(dravenhold_codecs SYSTEM BEFORE INTERFACE
    ${DRAVENHOLD_FLAC_PREFIX}/include ${DRAVENHOLD_VORBIS_PREFIX}/include ${DRAVENHOLD_OGG_PREFIX}/include
    ${DRAVENHOLD_PNG_PREFIX}/include ${DRAVENHOLD_JPEG_PREFIX}/include)
target_link_libraries(dravenhold_codecs INTERFACE
    ${DRAVENHOLD_FLAC_PREFIX}/lib/libFLAC.a
    ${DRAVENHOLD_VORBIS_PREFIX}/lib/libvorbisenc.a ${DRAVENHOLD_VORBIS_PREFIX}/lib/libvorbisfile.a
    ${DRAVENHOLD_VORBIS_PREFIX}/lib/libvorbis.a ${DRAVENHOLD_OGG_PREFIX}/lib/libogg.a
    ${DRAVENHOLD_PNG_PREFIX}/lib/libpng16.a ${DRAVENHOLD_JPEG_PREFIX}/lib/libjpeg.a
    ZLIB::ZLIB m)
# Their symbols stay inside each binary: a host that loaded another release of the same library first
# must not answer our calls, nor we its.
target_link_options(dravenhold_codecs INTERFACE LINKER:--exclude-libs,ALL)

# Debian's JUCE links every target it makes (plug-ins, apps, the test hosts) to the system's shared libpng
# and libjpeg through this target of its own: pointed at ours instead.
if(TARGET pkgconfig_JUCE_IMG_LINUX_DEPS)
    set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES INTERFACE_LINK_LIBRARIES dravenhold_codecs
                          INTERFACE_INCLUDE_DIRECTORIES "" INTERFACE_LINK_OPTIONS "" INTERFACE_COMPILE_OPTIONS "")
endif()
