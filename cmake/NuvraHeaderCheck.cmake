# Every public header compiles on its own: a header names the includes it needs, so any file can
# include it first, and a second inclusion is harmless.
#
# nuvra_add_header_check(<target> SOURCE_ROOT <folder> [DEPS <libraries>...])
# Writes one translation unit per header under SOURCE_ROOT (headers in internal/ folders are the
# area's own and are left out) that includes the header twice, and compiles them in the object
# library <target>, which the default build skips. Each header sees the include folders and
# definitions of every library in DEPS, those the libraries use privately too: the check is about
# the include lines a header writes, while which area may reach which outside library is the link
# graph's business (an area's private header may include FreeType). Build it with `cmake --build <build> --target <target>` or through
# cmake/NuvraHeaderCheckRun.cmake, which names each header that fails.
function(nuvra_add_header_check target)
  cmake_parse_arguments(ARG "" "SOURCE_ROOT" "DEPS" ${ARGN})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${ARG_SOURCE_ROOT} ${ARG_SOURCE_ROOT}/*.h)
  list(FILTER headers EXCLUDE REGEX "(^|/)internal/")
  list(SORT headers)
  set(units "")
  foreach(header IN LISTS headers)
    # Rewritten only when its text changes, so a rerun compiles only what changed.
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/${target}/${header}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n#include \"${header}\"\n")
    list(APPEND units ${unit})
  endforeach()
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${units})
  target_include_directories(${target} PRIVATE ${ARG_SOURCE_ROOT})
  foreach(library IN LISTS ARG_DEPS)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${library},COMPILE_DEFINITIONS>)
  endforeach()
  if(ARG_DEPS)
    # Generated headers (shaders) exist once the libraries are built.
    add_dependencies(${target} ${ARG_DEPS})
  endif()
endfunction()
