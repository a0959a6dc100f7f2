# Shared helpers for the subsystem, test and benchmark targets.

function(fq_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # In a unity batch every file but the first counts as a header to GCC, which then warns about
    # test fixtures in anonymous namespaces as if they were shared between files; they are not.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(FQ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# fq_add_library(<name> SOURCES ... [LIBS ...] [PCH ...])
# Builds the subsystem library fq_<name>; its folder's parent (src/) is on the include
# path, so code includes "library/store.h", "formats/gpxreader.h" and so on.
function(fq_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PCH" ${ARGN})
  set(target fq_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
  target_compile_definitions(${target} PUBLIC QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER)
  if(NOT ARG_PCH)
    set(ARG_PCH <QtCore>)
  endif()
  target_precompile_headers(${target} PRIVATE ${ARG_PCH})
  fq_set_warnings(${target})
endfunction()

# fq_reuse_pch(<target> <from> <headers>...)
# Lets <target> use the precompiled headers of <from>. GCC accepts them when every macro <from>
# defines is defined alike in <target> (more are fine as long as the headers never read them, as
# QT_TESTCASE_BUILDDIR); clang wants the same definitions, so there each target precompiles
# <headers> itself.
function(fq_reuse_pch target from)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} REUSE_FROM ${from})
  else()
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# fq_add_test(<name> SOURCES ... [LIBS ...])
# A GoogleTest program registered with CTest; widget tests run off-screen.
function(fq_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest fq_testmain)
  # The names of its functions in the stack a crashing test prints.
  set_property(TARGET ${name} PROPERTY ENABLE_EXPORTS ON)
  fq_reuse_pch(${name} fq_testpch ${FQ_TEST_PCH})
  fq_set_warnings(${name})
  # The test main sets QT_QPA_PLATFORM=offscreen and FQ_TEST_DATA (tests/data) when they are unset.
  # A journey's second launch (DISABLED_SecondLaunch..., run by the journey as a child process on
  # its home) and a journey on a display of its own (DISABLED_OnDesktop..., run as a child process
  # on the X server its test starts) are part of that journey, not tests of their own.
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}/tests"
    TEST_FILTER "-*.DISABLED_SecondLaunch*:*.DISABLED_OnDesktop*"
    DISCOVERY_TIMEOUT 60)
endfunction()

# fq_add_bench(<name> SOURCES ... [LIBS ...])
function(fq_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  fq_reuse_pch(${name} fq_benchpch ${FQ_BENCH_PCH})
  fq_set_warnings(${name})
endfunction()

# fq_add_test_folder(<name> [LIBS ...])
# One test program from every *_test.cpp in the calling folder, so that several people can add
# test files to one folder without touching its CMakeLists.txt.
function(fq_add_test_folder name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*_test.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/testsupport/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/testsupport/*.h")
  fq_add_test(${name} SOURCES ${sources} LIBS ${ARG_LIBS})
endfunction()

# fq_add_library_folder(<name> [LIBS ...] [PCH ...])
# The subsystem library from every .cpp and .h in the calling folder.
function(fq_add_library_folder name)
  cmake_parse_arguments(ARG "" "" "LIBS;PCH" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  fq_add_library(${name} SOURCES ${sources} LIBS ${ARG_LIBS} PCH ${ARG_PCH})
endfunction()

# fq_add_fakemtp(): the scripted MTP device that tests and benchmarks put behind a pipe, defined
# by whichever of the two is configured first, so that the benchmarks build without the tests.
function(fq_add_fakemtp)
  if(TARGET fq_fakemtp)
    return()
  endif()
  add_library(fq_fakemtp STATIC EXCLUDE_FROM_ALL
    "${PROJECT_SOURCE_DIR}/tests/common/fakemtpdevice.h"
    "${PROJECT_SOURCE_DIR}/tests/common/fakemtpdevice.cpp")
  target_include_directories(fq_fakemtp PUBLIC "${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(fq_fakemtp PUBLIC fq_mtp)
  fq_set_warnings(fq_fakemtp)
endfunction()
