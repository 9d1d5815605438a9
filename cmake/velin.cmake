# velin_module(<name> SOURCES ... [DEPS ...])
#   A static library `velin_<name>` built from the module's sources. Include paths are
#   rooted at src/, so headers are included as "source/source_context.h".
function(velin_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(velin_${name} STATIC ${ARG_SOURCES})
  target_include_directories(velin_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(velin_${name} PUBLIC ${ARG_DEPS})
endfunction()

# velin_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
#   A GoogleTest executable whose tests are registered with ctest one by one.
#   The test's working directory is the source directory that declares it, so
#   fixtures are found by relative path. LABELS (default `unit`) lets a developer
#   run one kind: `ctest --preset test -L corpus` (unit, oracle, corpus, e2e).
function(velin_test name)
  if(NOT VELIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELIN_SOURCE_ROOT=${PROJECT_SOURCE_DIR}" LABELS "${ARG_LABELS}")
endfunction()

# velin_benchmark(<name> SOURCES ... [DEPS ...]): a Google Benchmark executable (not run by ctest).
function(velin_benchmark name)
  if(NOT VELIN_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
