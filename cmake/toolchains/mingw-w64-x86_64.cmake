# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers, posix thread model
# (std::thread and std::mutex need it; the win32 model lacks them).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELUNOR_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELUNOR_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELUNOR_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VELUNOR_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${VELUNOR_MINGW_TRIPLET}-objdump CACHE FILEPATH "objdump for Windows binaries")

# Libraries and headers from the MinGW sysroot and from prefixes named in
# CMAKE_PREFIX_PATH (the cross-built oneDNN and GoogleTest); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELUNOR_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
