# A binary that runs on a machine without velin's build dependencies (VELIN_SELF_CONTAINED):
#   - ICU, libstdc++ and libgcc, which Debian ships as static archives, are linked statically;
#   - fmt and toml++, which Debian ships as shared libraries only, are compiled in from their
#     headers (the same definitions the shared libraries hold, so no other source changes);
#   - mimalloc, shared only, is installed beside the binary (lib/velin), found through its
#     run path.
# Included before the modules are added, in place of find_package(fmt) and find_package(tomlplusplus).

if(VELIN_BENCHMARKS)
  # The benchmark library is shared and brings the shared libstdc++ along: a process would hold two.
  message(FATAL_ERROR "VELIN_SELF_CONTAINED links libstdc++ statically; the benchmarks need it shared")
endif()

add_library(velin_fmt STATIC "${CMAKE_CURRENT_LIST_DIR}/self_contained/fmt.cpp")
# The definition the shared library's users are compiled with: objects stay the same either way.
target_compile_definitions(velin_fmt PUBLIC FMT_SHARED)
add_library(fmt::fmt ALIAS velin_fmt)

add_library(velin_tomlplusplus STATIC "${CMAKE_CURRENT_LIST_DIR}/self_contained/toml.cpp")
target_compile_options(velin_tomlplusplus PUBLIC -DTOML_HEADER_ONLY=0 -DTOML_SHARED_LIB=1)
target_compile_features(velin_tomlplusplus PUBLIC cxx_std_17)
add_library(tomlplusplus::tomlplusplus ALIAS velin_tomlplusplus)

# ICU's static archives in place of the shared libraries FindICU found: i18n needs uc, uc needs
# data; the archives are linked in that order.
foreach(component uc i18n data)
  get_target_property(shared ICU::${component} IMPORTED_LOCATION)
  get_filename_component(dir "${shared}" DIRECTORY)
  find_library(VELIN_ICU_${component}_STATIC NAMES libicu${component}.a HINTS "${dir}" NO_DEFAULT_PATH)
  if(NOT VELIN_ICU_${component}_STATIC)
    message(FATAL_ERROR "VELIN_SELF_CONTAINED: no static archive of ICU's ${component} beside ${shared}")
  endif()
  set_target_properties(ICU::${component} PROPERTIES IMPORTED_LOCATION "${VELIN_ICU_${component}_STATIC}"
                                                 IMPORTED_LOCATION_RELEASE "${VELIN_ICU_${component}_STATIC}")
endforeach()
set_property(TARGET ICU::i18n APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::uc)
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data ${CMAKE_DL_LIBS} Threads::Threads)

add_link_options(-static-libstdc++ -static-libgcc)
