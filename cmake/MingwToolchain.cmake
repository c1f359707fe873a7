# The part both MinGW-w64 toolchain files share; they set TABRIX_MINGW_TRIPLET first.
set(CMAKE_C_COMPILER ${TABRIX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TABRIX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TABRIX_MINGW_TRIPLET}-windres)

# Libraries and headers only from the MinGW sysroot, programs only from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TABRIX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Each program carries its C and C++ runtime and the threads library, so that it runs alone
# (under Wine or copied to a Windows machine) without MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs run under Wine; the test set-up gives each its own quiet prefix (cmake/WindowsBuild.cmake).
find_program(TABRIX_WINE wine)
if(TABRIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TABRIX_WINE})
endif()
