# Helpers shared by every subsystem's CMakeLists.
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
include(GoogleTest)

# karvel_source_dirs(target): gives a test or benchmark binary KARVEL_SOURCE_DIR (the source tree)
# and KARVEL_TEST_DIR (the folder of its CMakeLists) through tests/source_dirs.h, included in
# every source of the target. The folders live in one generated source per binary, so only that
# file differs between clones and the rest hit the compile cache any clone filled.
function(karvel_source_dirs target)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_source_dirs.cpp)
  file(CONFIGURE OUTPUT ${generated} @ONLY CONTENT [[
// Generated: the folders this binary reads its fixtures from.
#include <string>
std::string karvelSourceDir() { return "@PROJECT_SOURCE_DIR@"; }
std::string karvelTestDir() { return "@CMAKE_CURRENT_SOURCE_DIR@"; }
]])
  target_sources(${target} PRIVATE ${generated})
  target_compile_options(${target} PRIVATE -include ${PROJECT_SOURCE_DIR}/tests/source_dirs.h)
endfunction()

# karvel_add_test(NAME name SOURCES a.cpp b.cpp LIBS karvel_dbm ...)
# One GoogleTest executable; every TEST becomes a ctest case.
function(karvel_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  karvel_source_dirs(${T_NAME})
  # The sanitizer build checks the libraries, which keep -O1; optimising the test code itself
  # only doubles its compile time there (the release build still compiles it with -O2).
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Sanitize>:-O0>)
  # The test cases are listed when ctest starts rather than after every link, so that a relink
  # does not also run the binary (a sanitized one starts slowly) and listing fails as a test.
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# karvel_add_bench(NAME name SOURCES a.cpp LIBS ...)
# A Google Benchmark binary; in a Release build ctest also runs it once, briefly, so that a
# benchmark that no longer runs is noticed. Other builds (the sanitizer build) neither run nor,
# by default, build it: `cmake --build ... --target bench_x` still does.
function(karvel_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_executable(${B_NAME} ${B_SOURCES})
  else()
    add_executable(${B_NAME} EXCLUDE_FROM_ALL ${B_SOURCES})
  endif()
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  karvel_source_dirs(${B_NAME})
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_test(NAME bench_smoke.${B_NAME} COMMAND ${B_NAME} --benchmark_min_time=0.001)
    set_tests_properties(bench_smoke.${B_NAME} PROPERTIES TIMEOUT 300 LABELS bench)
  endif()
endfunction()
