# Cross build for 64-bit Windows with Debian's MinGW-w64 in its posix threads flavour (the win32
# flavour has no std::thread). Everything is linked statically, libgcc, libstdc++ and
# winpthread included, so that the .exe files run on Windows and under Wine without any DLL.
#
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTREL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTREL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTREL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTREL_MINGW_TRIPLE}-windres)

# Libraries and headers only from the MinGW sysroot, never the build machine's; programs
# (cmake, ninja, ccache) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the test programs under Wine; where Debian puts it when it is not there yet: a
# fresh machine's `make test` configures this build while Wine is still being installed.
find_program(VANTREL_WINE wine)
if(NOT VANTREL_WINE)
  set(VANTREL_WINE /usr/bin/wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTREL_WINE})
