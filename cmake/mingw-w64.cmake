# Cross-compiling for 64-bit Windows with MinGW-w64 (the POSIX threading flavour).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZADAZI_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZADAZI_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZADAZI_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZADAZI_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZADAZI_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The program must run on a bare Windows, without the compiler's runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# A build without a build type is built without optimisation, and its CRC is then many times
# slower (README, Performance). This toolchain's builds are optimised unless a build type is given.
set(CMAKE_BUILD_TYPE_INIT Release)
