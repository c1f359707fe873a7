# Cross-build for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686-posix). Used to
# compile the libraries only, so that the driver records' packing is checked for a 32-bit target;
# nothing built here is run (Wine runs 64-bit programs only on this machine).
#   cmake -S . -B build/windows32 -G Ninja --toolchain cmake/toolchain-mingw32.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TABRIX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MingwToolchain.cmake)
