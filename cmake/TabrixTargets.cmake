# Shared compile settings and a helper that makes one library per source folder.

# The table's IDs as the udev rule and the package's scripts write them, made from the same cache
# values as TableUsbIds.h: four lower-case hexadecimal digits each, as udev compares them as text.
foreach(id VID PID)
  string(TOLOWER "${TABRIX_USB_${id}}" value)
  string(REGEX REPLACE "^0x" "" value "${value}")
  if(NOT value MATCHES "^[0-9a-f]?[0-9a-f]?[0-9a-f]?[0-9a-f]$")
    message(FATAL_ERROR "TABRIX_USB_${id} must be a 16-bit hexadecimal number such as 0x1d6b, not '${TABRIX_USB_${id}}'")
  endif()
  string(LENGTH "${value}" length)
  while(length LESS 4)
    string(PREPEND value "0")
    math(EXPR length "${length} + 1")
  endwhile()
  set(TABRIX_UDEV_${id} "${value}")
endforeach()

# The Windows interface class of the table: a GUID in braces (CMake's expressions have no counts).
string(REPEAT "[0-9A-Fa-f]" 4 hex4)
set(guid_pattern "^[{]${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}[}]$")
if(NOT TABRIX_USB_INTERFACE_CLASS MATCHES "${guid_pattern}")
  message(FATAL_ERROR "TABRIX_USB_INTERFACE_CLASS must be a GUID in braces such as "
    "{27A9EF68-C158-491F-AEA6-5704E66FFA68}, not '${TABRIX_USB_INTERFACE_CLASS}'")
endif()

add_library(tabrix_options INTERFACE)
configure_file(${PROJECT_SOURCE_DIR}/src/usb/TableUsbIds.h.in ${PROJECT_BINARY_DIR}/generated/usb/TableUsbIds.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/updater/core/ProgramVersion.h.in ${PROJECT_BINARY_DIR}/generated/updater/core/ProgramVersion.h
  @ONLY)
target_include_directories(tabrix_options INTERFACE ${PROJECT_BINARY_DIR}/generated)
target_compile_options(tabrix_options INTERFACE -Wall -Wextra -Wpedantic)
# GCC 12 warns falsely about overlapping copies inside std::string at -O2 and above (its bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tabrix_options INTERFACE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
endif()
if(TABRIX_WERROR)
  target_compile_options(tabrix_options INTERFACE -Werror)
endif()
if(TABRIX_SANITIZE)
  target_compile_options(tabrix_options INTERFACE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(tabrix_options INTERFACE -fsanitize=address,undefined)
endif()

if(TABRIX_FUZZ)
  # Coverage instrumentation for the code under fuzzing; the fuzz targets add the fuzzer runtime.
  target_compile_options(tabrix_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(tabrix_options INTERFACE -fsanitize=address,undefined)
endif()

if(TABRIX_WITH_LIBUSB)
  target_compile_definitions(tabrix_options INTERFACE TABRIX_WITH_LIBUSB=1)
endif()

# tabrix_add_layer(<name> DEPS <targets...>)
# Builds the .cpp files of the current folder, the layer's contract and the code every build shares,
# into the static library tabrix_<name>. A backend's folder is added with tabrix_add_backend.
function(tabrix_add_layer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target tabrix_${name})
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC tabrix_options ${ARG_DEPS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(TARGET Qt6::Core)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# tabrix_add_backend(<name> <folder> [DEPS <targets...>])
# Adds the files of one folder of the current layer (a platform's backend such as windows/ or
# libusb/, or a concern such as session/) to tabrix_<name>, with what they need.
function(tabrix_add_backend name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
  target_sources(tabrix_${name} PRIVATE ${sources})
  if(ARG_DEPS)
    target_link_libraries(tabrix_${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tabrix_add_test(<name> [WINDOWED] DEPS <targets...> [FOLDERS <subfolders...>])
# One GoogleTest executable from the .cpp files of the current folder and of the named subfolders
# (the tests of the backends this build has); each case becomes a CTest test. A Windows test
# program is one CTest test (label windows) run under Wine: discovering its cases would start Wine
# once per case. WINDOWED: its cases show windows, which under Wine need an X display.
function(tabrix_add_test name)
  cmake_parse_arguments(ARG "WINDOWED" "" "DEPS;FOLDERS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder ${ARG_FOLDERS})
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND sources ${folder_sources})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main tabrix_options)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  if(TARGET Qt6::Core)
    set_target_properties(test_${name} PROPERTIES AUTOMOC ON)
  endif()
  if(WIN32 AND ARG_WINDOWED)
    add_test(NAME test_${name} COMMAND ${PROJECT_SOURCE_DIR}/cmake/wine-display.sh run $<TARGET_FILE:test_${name}>
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(test_${name} PROPERTIES TIMEOUT 600)
    tabrix_windowed_test(test_${name})
  elseif(WIN32)
    add_test(NAME test_${name} COMMAND ${TABRIX_WINE_RUN} $<TARGET_FILE:test_${name}>
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(test_${name} PROPERTIES TIMEOUT 600)
    tabrix_windows_test(test_${name})
  else()
    # Parameterised cases are named by their suites' name generators; NO_PRETTY_VALUES keeps
    # CMake from appending the printed parameter (a byte dump for a struct) to those names.
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# tabrix_windows_program(<target> DESCRIPTION <text> [ICON]): on Windows, the program carries its
# version resource (file and product version: the project's, as --version prints it), its
# application manifest (run as the user who starts it, long paths, UTF-8 as the ANSI code page
# where Windows has it, per-monitor DPI) and, with ICON, the application's icon. Elsewhere nothing.
set(TABRIX_PUBLISHER "Kalder" CACHE STRING "Who publishes the programs (version resources, setup)")
function(tabrix_windows_program target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "ICON" "DESCRIPTION" "" ${ARGN})
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "tabrix_windows_program(${target}): DESCRIPTION is missing")
  endif()
  set(TABRIX_RC_NAME ${target})
  set(TABRIX_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(TABRIX_RC_IDENTITY "${TABRIX_PUBLISHER}.Tabrix.${target}")
  string(REPLACE "." "," TABRIX_RC_VERSION_COMMAS "${PROJECT_VERSION}")
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
  set(TABRIX_RC_MANIFEST ${folder}/${target}.exe.manifest)
  set(icon ${PROJECT_SOURCE_DIR}/src/resources/pictures/TabrixFWUpdater.ico)
  set(TABRIX_RC_ICON_LINE "")
  set(depends ${TABRIX_RC_MANIFEST})
  if(ARG_ICON)
    set(TABRIX_RC_ICON_LINE "1 ICON \"${icon}\"")
    list(APPEND depends ${icon})
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${TABRIX_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.rc.in ${folder}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${folder}/${target}.rc)
  set_source_files_properties(${folder}/${target}.rc PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()
