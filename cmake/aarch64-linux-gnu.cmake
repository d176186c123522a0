# Cross-compiling for 64-bit Arm Linux with Debian's cross compilers and the multiarch (:arm64) libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Programs built here run under qemu-user with the multiarch loader and libraries (libc6:arm64). Never
# with -L /usr/aarch64-linux-gnu: the cross toolchain's own loader beside the multiarch libc hangs the
# first thread a program starts.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# Libraries and packages from the arm64 folders only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The build machine's pkg-config answers with the x86-64 libraries: the cross one with the arm64 ones.
set(PKG_CONFIG_EXECUTABLE /usr/bin/aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
