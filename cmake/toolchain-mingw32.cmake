# Cross-build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686-posix), the
# design's own target: the driver records' packing is checked for it, and its test programs run
# under Wine's 32-bit part (wine32, see scripts/setup.sh).
#   cmake -S . -B build/windows32 -G Ninja --toolchain cmake/toolchain-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TABRIX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
