# Cross-build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64-posix).
# The POSIX-threads compilers are needed: the win32-threads ones have no std::thread or std::mutex.
# Test programs run under Wine, which CTest puts in front of each one as the emulator.
#   cmake -S . -B build/windows -G Ninja --toolchain cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TABRIX_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
