# Helpers shared by every subsystem's CMakeLists.
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
include(GoogleTest)

# karvel_add_test(NAME name SOURCES a.cpp b.cpp LIBS karvel_dbm ...)
# One GoogleTest executable; every TEST becomes a ctest case.
function(karvel_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE
    KARVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KARVEL_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# karvel_add_bench(NAME name SOURCES a.cpp LIBS ...)
# A Google Benchmark binary; in a Release build ctest also runs it once, briefly, so that a
# benchmark that no longer runs is noticed.
function(karvel_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET benchmark::benchmark)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${B_NAME} PRIVATE KARVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_test(NAME bench_smoke.${B_NAME} COMMAND ${B_NAME} --benchmark_min_time=0.001)
    set_tests_properties(bench_smoke.${B_NAME} PROPERTIES TIMEOUT 300 LABELS bench)
  endif()
endfunction()
