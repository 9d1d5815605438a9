# velin_module(<name> SOURCES ... [DEPS ...])
#   A static library `velin_<name>` built from the module's sources. Include paths are
#   rooted at src/, so headers are included as "source/source_context.h".
function(velin_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(velin_${name} STATIC ${ARG_SOURCES})
  target_include_directories(velin_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(velin_${name} PUBLIC ${ARG_DEPS})
endfunction()

# velin_test(<name> SOURCES ... [DEPS ...])
#   A GoogleTest executable whose tests are registered with ctest one by one.
#   The test's working directory is the source directory that declares it, so
#   fixtures are found by relative path.
function(velin_test name)
  if(NOT VELIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "VELIN_SOURCE_ROOT=${PROJECT_SOURCE_DIR}")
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

# velin_fuzz_target(<name> SOURCES ... [DEPS ...] CORPUS <dir>)
#   A fuzz target (its sources define LLVMFuzzerTestOneInput). With clang and VELIN_FUZZ it is a
#   libFuzzer binary; otherwise it runs the files and directories named on its command line
#   through the shared replay driver. With tests on, the ctest entry `<name>_corpus` replays the
#   checked-in regression corpus <dir> (relative to the declaring directory).
function(velin_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  set(libfuzzer OFF)
  if(VELIN_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(libfuzzer ON)
  elseif(NOT VELIN_FUZZ AND NOT VELIN_TESTS)
    return()
  endif()
  if(libfuzzer)
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${ARG_SOURCES} "${PROJECT_SOURCE_DIR}/src/support/fuzz_replay_driver.cpp")
  endif()
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(VELIN_TESTS AND ARG_CORPUS)
    set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS}")
    if(libfuzzer)
      add_test(NAME ${name}_corpus COMMAND ${name} -runs=0 "${corpus}")
    else()
      add_test(NAME ${name}_corpus COMMAND ${name} "${corpus}")
    endif()
  endif()
endfunction()
