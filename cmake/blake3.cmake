# BLAKE3's official C implementation, compiled from the sources that Debian's
# librust-blake3-dev installs. The version in the directory name may change, so
# the directory is found by a glob.
file(GLOB velin_blake3_dirs LIST_DIRECTORIES true "/usr/share/cargo/registry/blake3-*/c")
list(SORT velin_blake3_dirs)
list(REVERSE velin_blake3_dirs)
list(GET velin_blake3_dirs 0 VELIN_BLAKE3_DIR)
if(NOT EXISTS "${VELIN_BLAKE3_DIR}/blake3.h")
  message(FATAL_ERROR "BLAKE3 C sources not found (install librust-blake3-dev: scripts/setup)")
endif()
message(STATUS "BLAKE3 sources: ${VELIN_BLAKE3_DIR}")

set(velin_blake3_sources
  "${VELIN_BLAKE3_DIR}/blake3.c"
  "${VELIN_BLAKE3_DIR}/blake3_dispatch.c"
  "${VELIN_BLAKE3_DIR}/blake3_portable.c")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  # The unix assembly for each instruction set the runtime dispatch picks from.
  list(APPEND velin_blake3_sources
    "${VELIN_BLAKE3_DIR}/blake3_sse2_x86-64_unix.S"
    "${VELIN_BLAKE3_DIR}/blake3_sse41_x86-64_unix.S"
    "${VELIN_BLAKE3_DIR}/blake3_avx2_x86-64_unix.S"
    "${VELIN_BLAKE3_DIR}/blake3_avx512_x86-64_unix.S")
  set(velin_blake3_defs)
else()
  set(velin_blake3_defs BLAKE3_NO_SSE2 BLAKE3_NO_SSE41 BLAKE3_NO_AVX2 BLAKE3_NO_AVX512 BLAKE3_USE_NEON=0)
endif()
add_library(velin_blake3 STATIC ${velin_blake3_sources})
target_include_directories(velin_blake3 SYSTEM PUBLIC "${VELIN_BLAKE3_DIR}")
target_compile_definitions(velin_blake3 PRIVATE ${velin_blake3_defs})
set_target_properties(velin_blake3 PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_compile_options(velin_blake3 PRIVATE -w)
