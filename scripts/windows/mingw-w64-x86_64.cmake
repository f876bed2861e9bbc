# CMake toolchain for the Windows build of the core and pelun-cli, cross-built
# here with mingw-w64 (posix threads). scripts/build-windows.sh uses it; the
# libraries built for Windows (libcurl, SQLite, libxml2, the CLI11 and nlohmann-json headers) lie
# under PELUN_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# Passed on to try_compile projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELUN_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(PELUN_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${PELUN_WINDOWS_DEPS})
  # pkg-config finds the Windows libraries' files only, never this machine's.
  set(ENV{PKG_CONFIG_LIBDIR} "${PELUN_WINDOWS_DEPS}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One .exe that needs no DLL beside it: the C++ runtime and winpthread inside.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
