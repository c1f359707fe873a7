# Windows builds made with MinGW-w64 on a Debian host (cmake/toolchain-mingw64.cmake): Boost's
# header-only parts and GoogleTest, which Debian has only for the host, and the Wine set-up under
# which CTest runs the Windows test programs. Included by the top-level CMakeLists.txt on WIN32.

if(TABRIX_SANITIZE)
  message(FATAL_ERROR "TABRIX_SANITIZE is not available for MinGW-w64 builds")
endif()

if(CMAKE_CROSSCOMPILING)
  # Header-only libraries of the host (Boost, nlohmann-json) through a folder that holds nothing
  # but links to their folders, so that the host's C library headers never shadow MinGW's.
  set(TABRIX_HOST_INCLUDE_DIR /usr/include CACHE PATH "Where the host's header-only libraries are")
  set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_headers})
  foreach(library boost nlohmann)
    if(NOT IS_DIRECTORY ${TABRIX_HOST_INCLUDE_DIR}/${library})
      message(FATAL_ERROR "No ${library} headers in ${TABRIX_HOST_INCLUDE_DIR} (see scripts/setup.sh)")
    endif()
    file(CREATE_LINK ${TABRIX_HOST_INCLUDE_DIR}/${library} ${host_headers}/${library} SYMBOLIC)
  endforeach()
  add_library(Boost::headers INTERFACE IMPORTED)
  set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${host_headers})
else()
  find_package(Boost 1.74 REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
endif()

# Qt for MinGW-w64 (scripts/build-qt-mingw.sh builds it from Debian's qt6-base source into
# TABRIX_QT_MINGW_DIR). Its libraries are the target's; moc, rcc, uic and lrelease are the host
# Qt's of the same version (QT_HOST_PATH), as Qt's own cross-building expects.
if(TABRIX_WITH_QT AND CMAKE_CROSSCOMPILING)
  set(qt_mingw_default "$ENV{HOME}/.cache/tabrix/qt6-mingw64")
  if(DEFINED ENV{TABRIX_QT_MINGW_DIR})
    set(qt_mingw_default "$ENV{TABRIX_QT_MINGW_DIR}")
  endif()
  set(TABRIX_QT_MINGW_DIR "${qt_mingw_default}" CACHE PATH "Qt for MinGW-w64 (scripts/build-qt-mingw.sh)")
  if(NOT EXISTS ${TABRIX_QT_MINGW_DIR}/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake)
    message(FATAL_ERROR "No Qt for MinGW-w64 in ${TABRIX_QT_MINGW_DIR}: run scripts/build-qt-mingw.sh, "
      "or build without the window (-DTABRIX_WITH_QT=OFF)")
  endif()
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TABRIX_QT_MINGW_DIR})
  list(PREPEND CMAKE_PREFIX_PATH ${TABRIX_QT_MINGW_DIR}/lib/cmake)
  file(GLOB host_qt_configs /usr/lib/*/cmake/Qt6/Qt6Config.cmake)
  if(NOT host_qt_configs)
    message(FATAL_ERROR "No host Qt 6 under /usr/lib (see scripts/setup.sh)")
  endif()
  list(GET host_qt_configs 0 host_qt_config)
  cmake_path(GET host_qt_config PARENT_PATH host_qt_cmake_dir)
  cmake_path(GET host_qt_cmake_dir PARENT_PATH host_qt_cmake_dir)
  set(QT_HOST_PATH /usr CACHE PATH "The host Qt whose tools build for the target Qt")
  set(QT_HOST_PATH_CMAKE_DIR ${host_qt_cmake_dir} CACHE PATH "The host Qt's CMake packages")
endif()

# SQLite for MinGW-w64 (scripts/build-sqlite-mingw.sh builds it from Debian's sqlite3 source
# into TABRIX_SQLITE_MINGW_DIR, a static library per target): found by the top-level
# find_package(SQLite3) through the find-root path, so programs carry it and need no DLL.
if(CMAKE_CROSSCOMPILING)
  set(sqlite_mingw_default "$ENV{HOME}/.cache/tabrix/sqlite-mingw64")
  if(DEFINED ENV{TABRIX_SQLITE_MINGW_DIR})
    set(sqlite_mingw_default "$ENV{TABRIX_SQLITE_MINGW_DIR}")
  endif()
  set(TABRIX_SQLITE_MINGW_DIR "${sqlite_mingw_default}" CACHE PATH
    "SQLite for MinGW-w64, one folder per target triplet (scripts/build-sqlite-mingw.sh)")
  set(sqlite_mingw_root ${TABRIX_SQLITE_MINGW_DIR}/${TABRIX_MINGW_TRIPLET})
  if(EXISTS ${sqlite_mingw_root}/include/sqlite3.h AND EXISTS ${sqlite_mingw_root}/lib/libsqlite3.a)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${sqlite_mingw_root})
  endif()
endif()

# tabrix_bundle_qt_runtime(<target>): puts what a Qt program of this build needs to start on a
# Windows machine without Qt or MinGW beside it after each build: Qt's DLLs, the Windows platform
# plugin (platforms/) and the MinGW runtime the Qt DLLs were linked against. Installed with it too.
function(tabrix_bundle_qt_runtime target)
  if(NOT TABRIX_QT_MINGW_DIR)
    return()
  endif()
  set(dlls ${TABRIX_QT_MINGW_DIR}/bin/Qt6Core.dll ${TABRIX_QT_MINGW_DIR}/bin/Qt6Gui.dll
    ${TABRIX_QT_MINGW_DIR}/bin/Qt6Widgets.dll)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if("Qt6::Test" IN_LIST libraries)
    list(APPEND dlls ${TABRIX_QT_MINGW_DIR}/bin/Qt6Test.dll)
  endif()
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
      OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${found}" AND EXISTS "${found}")
      list(APPEND dlls ${found})
    endif()
  endforeach()
  set(plugin ${TABRIX_QT_MINGW_DIR}/plugins/platforms/qwindows.dll)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${dlls} $<TARGET_FILE_DIR:${target}>
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${plugin} $<TARGET_FILE_DIR:${target}>/platforms
    VERBATIM)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE" AND NOT "Qt6::Test" IN_LIST libraries)
    install(FILES ${dlls} DESTINATION bin)
    install(FILES ${plugin} DESTINATION bin/platforms)
  endif()
endfunction()

# GoogleTest built from Debian's source package (googletest), as MinGW has no build of it.
function(tabrix_add_gtest_from_source)
  set(TABRIX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's source (Debian package googletest)")
  set(gtest ${TABRIX_GTEST_SOURCE_DIR}/googletest)
  set(gmock ${TABRIX_GTEST_SOURCE_DIR}/googlemock)
  if(NOT EXISTS ${gtest}/src/gtest-all.cc OR NOT EXISTS ${gmock}/src/gmock-all.cc)
    message(FATAL_ERROR "No GoogleTest source at ${TABRIX_GTEST_SOURCE_DIR} (install googletest)")
  endif()
  add_library(tabrix_gtest STATIC ${gtest}/src/gtest-all.cc)
  target_include_directories(tabrix_gtest SYSTEM PUBLIC ${gtest}/include PRIVATE ${gtest})
  target_link_libraries(tabrix_gtest PUBLIC Threads::Threads)
  add_library(tabrix_gtest_main STATIC ${gtest}/src/gtest_main.cc)
  target_link_libraries(tabrix_gtest_main PUBLIC tabrix_gtest)
  add_library(tabrix_gmock STATIC ${gmock}/src/gmock-all.cc)
  target_include_directories(tabrix_gmock SYSTEM PUBLIC ${gmock}/include PRIVATE ${gmock})
  target_link_libraries(tabrix_gmock PUBLIC tabrix_gtest)
  add_library(GTest::gtest ALIAS tabrix_gtest)
  add_library(GTest::gtest_main ALIAS tabrix_gtest_main)
  add_library(GTest::gmock ALIAS tabrix_gmock)
endfunction()

# Wine: every Windows test runs in one prefix inside the build folder, made once by the fixture
# test windows.wine.start (about 6 s the first time) with a Wine server kept running for the
# session, ended by windows.wine.stop. Wine's own messages are off; Mono and Gecko are not
# wanted (nothing here uses .NET or HTML).
set(TABRIX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(TABRIX_WINE_ENVIRONMENT "WINEPREFIX=${TABRIX_WINE_PREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

# A program's exit status as the program ended with it, even where Wine's server ends a slow
# Unix process with SIGKILL (cmake/wine-run.sh, through tabrix-wine-run.exe): the Windows tests'
# programs are run by that script, given to the test scripts as their Wine.
set(TABRIX_WINE_RUN ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)

# tabrix_windows_test(<test>): marks a registered test as a Windows test run under Wine.
function(tabrix_windows_test test)
  set_tests_properties(${test} PROPERTIES LABELS windows FIXTURES_REQUIRED wine
    ENVIRONMENT "${TABRIX_WINE_ENVIRONMENT};TABRIX_WINE=${TABRIX_WINE};TABRIX_WINE_RUN=$<TARGET_FILE:tabrix-wine-run>")
endfunction()

# tabrix_windowed_test(<test>): a Windows test whose program shows windows: run by
# cmake/wine-display.sh on an X display of its own, in a prefix of its own, one at a time.
set(TABRIX_WINE_DISPLAY_PREFIX ${CMAKE_BINARY_DIR}/wineprefix-display)
function(tabrix_windowed_test test)
  set_tests_properties(${test} PROPERTIES LABELS windows RESOURCE_LOCK wine-display
    ENVIRONMENT "WINEPREFIX=${TABRIX_WINE_DISPLAY_PREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
endfunction()

function(tabrix_add_wine_fixtures)
  if(NOT TABRIX_WINE)
    message(WARNING "Wine not found: the Windows tests cannot run here")
    return()
  endif()
  add_executable(tabrix-wine-run ${PROJECT_SOURCE_DIR}/tests/windows/tools/WineRun.cpp)
  target_link_libraries(tabrix-wine-run PRIVATE tabrix_options)
  target_link_options(tabrix-wine-run PRIVATE -municode)
  set(session ${PROJECT_SOURCE_DIR}/cmake/wine-session.sh)
  add_test(NAME windows.wine.start COMMAND ${session} start)
  add_test(NAME windows.wine.stop COMMAND ${session} stop)
  set_tests_properties(windows.wine.start PROPERTIES LABELS windows FIXTURES_SETUP wine TIMEOUT 180
    ENVIRONMENT "${TABRIX_WINE_ENVIRONMENT}")
  set_tests_properties(windows.wine.stop PROPERTIES LABELS windows FIXTURES_CLEANUP wine TIMEOUT 60
    ENVIRONMENT "${TABRIX_WINE_ENVIRONMENT}")
endfunction()
