# Cross-building the 32-bit Windows modules and host on Linux with mingw-w64.
#
# The -posix compilers: the -win32 thread model has no std::mutex, which
# GoogleTest needs. The test programs run under wine (tests/CMakeLists.txt
# makes scripts/wine-run their emulator).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(KCX_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${KCX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KCX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KCX_MINGW_TRIPLET}-windres)
set(CMAKE_OBJDUMP ${KCX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${KCX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLL beside the programs: the GCC runtime, the C++ library and
# winpthread are linked into each one (cmake/KcxModule.cmake does the same for
# the modules), so they run from any folder.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The same bytes from every build of one commit: the linker writes no time
# stamp into the PE header (and so none into its checksum).
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")
