# velin_module(<name> [SOURCES ...] [DEPS ...])
#   A static library `velin_<name>` built from the module's sources, or an interface library
#   for a module of headers only. Include paths are rooted at src/, so headers are included as
#   "source/source_context.h".
function(velin_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    add_library(velin_${name} INTERFACE)
    target_include_directories(velin_${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(velin_${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(velin_${name} STATIC ${ARG_SOURCES})
  # The test configuration compiles a module's sources together: the heavy headers they share
  # (the standard library, fmt, nlohmann/json) are parsed once per batch instead of once per file,
  # which more than halves the module's compile time. Names local to one source file must then be
  # unique within the module; the other configurations still compile every file on its own.
  if(VELIN_UNITY_BUILD)
    set_target_properties(velin_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
  target_include_directories(velin_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(velin_${name} PUBLIC ${ARG_DEPS})
endfunction()

# velin_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
#   A GoogleTest executable whose test suites are registered with ctest one by one, as
#   `<name>.<suite>` (cmake/gtest_suites.py lists them once the executable is built): one process
#   per suite, so the sanitized start-up is paid per suite rather than per case. Run one case with
#   the executable's own `--gtest_filter`. The test's working directory is the source directory
#   that declares it, so fixtures are found by relative path. LABELS (default `unit`) lets a
#   developer run one kind: `ctest --preset test -L corpus` (unit, oracle, corpus, e2e).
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
  # Unit tests' own code does little work; compiling it without optimisation (the test preset's
  # VELIN_UNIT_TEST_FLAGS) saves much of the build, while the libraries they call stay optimised.
  if(VELIN_UNIT_TEST_FLAGS AND ARG_LABELS STREQUAL "unit")
    separate_arguments(unit_flags UNIX_COMMAND "${VELIN_UNIT_TEST_FLAGS}")
    target_compile_options(${name} PRIVATE ${unit_flags})
  endif()
  set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
  list(JOIN ARG_LABELS ";" labels)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND python3 "${PROJECT_SOURCE_DIR}/cmake/gtest_suites.py"
            --exe "$<TARGET_FILE:${name}>" --name "${name}" --out "${suites_file}"
            --workdir "${CMAKE_CURRENT_SOURCE_DIR}" --labels "${labels}"
            --env "VELIN_SOURCE_ROOT=${PROJECT_SOURCE_DIR}"
    BYPRODUCTS "${suites_file}"
    VERBATIM)
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
  file(WRITE "${include_file}"
    "if(EXISTS \"${suites_file}\")\n  include(\"${suites_file}\")\nelse()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# velin_benchmark(<name> SOURCES ... [DEPS ...]): a Google Benchmark executable (not run by ctest).
function(velin_benchmark name)
  if(NOT VELIN_BENCHMARKS OR NOT VELIN_TESTS)  # benchmarks share the test support (velin_support_testing, ...)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  # Measured under the program's own allocator (sanitized and VELIN_MIMALLOC=OFF builds keep theirs).
  if(VELIN_MIMALLOC AND NOT VELIN_SANITIZE)
    target_sources(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src/support/testing/bench_allocator.cpp")
    target_link_libraries(${name} PRIVATE mimalloc)
  endif()
endfunction()

# velin_rule(<dir> CLASS <qualified class> HEADER <header> SOURCES ... [DEPS ...])
#   One rule directory, src/rules/<dir>/: the module `velin_rules_<dir>` on the rule base, whose
#   HEADER (relative to the directory) declares CLASS, a `RuleBase` of one registry row. The rule
#   factory (src/rules/all) includes every such header and builds CLASS for its row; rows without a
#   class keep their placeholder. A rule directory needs nothing else to be registered.
function(velin_rule dir)
  cmake_parse_arguments(ARG "" "CLASS;HEADER" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_CLASS OR NOT ARG_HEADER OR NOT ARG_SOURCES)
    message(FATAL_ERROR "velin_rule(${dir}) needs CLASS, HEADER and SOURCES")
  endif()
  velin_module(rules_${dir} SOURCES ${ARG_SOURCES} DEPS velin_rule_base ${ARG_DEPS})
  file(RELATIVE_PATH header "${PROJECT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_HEADER}")
  set_property(GLOBAL APPEND PROPERTY VELIN_RULE_MODULES velin_rules_${dir})
  set_property(GLOBAL APPEND PROPERTY VELIN_RULE_HEADERS "${header}")
  set_property(GLOBAL APPEND PROPERTY VELIN_RULE_CLASSES "${ARG_CLASS}")
endfunction()

# velin_rule_cases(<suite> RULE <rule-id> [FACTORY_SOURCES ...] [DEPS ...])
#   Tests `<suite>.<case>` that run every testdata/*.case of the calling directory through the
#   real pipeline, with the rule `RULE` selected unless a case says otherwise. Directories on the
#   program's factory share one executable, `rule_cases` (src/testing), built once with the list
#   of their directories; FACTORY_SOURCES (which then define
#   `velin::testing::case_rule_factory()`) and DEPS give the directory an executable of its own.
function(velin_rule_cases name)
  if(NOT VELIN_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "RULE" "FACTORY_SOURCES;DEPS" ${ARGN})
  if(NOT ARG_RULE)
    message(FATAL_ERROR "velin_rule_cases(${name}) needs RULE")
  endif()
  if(NOT ARG_FACTORY_SOURCES AND NOT ARG_DEPS)
    set_property(GLOBAL APPEND PROPERTY VELIN_RULE_CASE_ENTRIES
      "{\"${name}\", \"${ARG_RULE}\", \"${CMAKE_CURRENT_SOURCE_DIR}/testdata\"},")
    return()
  endif()
  if(ARG_FACTORY_SOURCES)
    set(factory ${ARG_FACTORY_SOURCES})
  else()
    set(factory "${PROJECT_SOURCE_DIR}/src/testing/program_rule_factory.cpp")
  endif()
  velin_test(${name}
    SOURCES "${PROJECT_SOURCE_DIR}/src/testing/rule_cases_main.cpp" ${factory}
    DEPS velin_testing velin_rules_all ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE VELIN_CASE_SUITE="${name}"
    VELIN_CASE_RULE="${ARG_RULE}" VELIN_CASE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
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
    set_tests_properties(${name}_corpus PROPERTIES LABELS unit)
  endif()
endfunction()
