# Run after libjpeg-turbo's install (SOURCE_DIR, PREFIX). The framework compiles its JPEG code with
# JPEG_INTERNALS, which includes jpegint.h; and under MinGW, jconfig.h declares `boolean` only when
# rpcndr.h has not, which the framework's C++ namespace around the headers needs regardless.
file(COPY "${SOURCE_DIR}/jpegint.h" DESTINATION "${PREFIX}/include")
file(READ "${PREFIX}/include/jconfig.h" text)
string(REPLACE "#ifndef __RPCNDR_H__" "#if !defined(__RPCNDR_H__) || defined(__cplusplus)" text "${text}")
file(WRITE "${PREFIX}/include/jconfig.h" "${text}")
