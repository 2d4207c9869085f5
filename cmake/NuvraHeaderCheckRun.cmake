# Builds a header check target (cmake/NuvraHeaderCheck.cmake) and names every header that does not
# compile on its own:
#   cmake -DBUILD_DIR=<build folder> -DTARGET=<target> [-DPREFIX=src/] -P cmake/NuvraHeaderCheckRun.cmake
# The build keeps going after a failure, so one run names them all; the compiler's messages follow.
if(NOT BUILD_DIR OR NOT TARGET)
  message(FATAL_ERROR "header check: BUILD_DIR and TARGET must be set")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET} -- -k 0
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(STATUS "header check: every header of ${TARGET} compiles on its own")
  return()
endif()

# Ninja names each failed object: <target>.dir/<target>/<header>.cpp.o
string(REGEX MATCHALL "FAILED: [^\n]*${TARGET}\\.dir/${TARGET}/[^\n]*\\.cpp\\.o" failed_lines "${output}")
set(failed "")
foreach(line IN LISTS failed_lines)
  string(REGEX REPLACE "^.*${TARGET}\\.dir/${TARGET}/(.*)\\.cpp\\.o$" "\\1" header "${line}")
  list(APPEND failed "${PREFIX}${header}")
endforeach()
list(REMOVE_DUPLICATES failed)
list(LENGTH failed count)
if(count EQUAL 0)
  message(FATAL_ERROR "header check: the build of ${TARGET} failed before any header:\n${output}")
endif()
message("${output}")
foreach(header IN LISTS failed)
  message("does not compile on its own: ${header}")
endforeach()
message(FATAL_ERROR "header check: ${count} header(s) miss an include or an include guard")
