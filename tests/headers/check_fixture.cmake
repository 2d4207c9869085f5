# Configures the fixture tree with the header check and runs it: the check must fail, name each
# planted header, and pass over the sound ones and the internal/ folder.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${FIXTURE} -B ${WORK_DIR} -G Ninja -DCMAKE_CXX_COMPILER=${CXX}
          -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DNUVRA_CMAKE_DIR=${CMAKE_DIR}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fixture tree did not configure:\n${output}")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${WORK_DIR} -DTARGET=fixture_header_check -DPREFIX=src/
          -P ${CMAKE_DIR}/NuvraHeaderCheckRun.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed headers that do not compile on their own:\n${output}")
endif()
foreach(header src/planted/missing_include.h src/planted/no_guard.h)
  if(NOT output MATCHES "does not compile on its own: ${header}\n")
    message(FATAL_ERROR "the check did not name ${header}. It said:\n${output}")
  endif()
endforeach()
foreach(header src/good/good.h src/good/uses_sibling.h src/planted/internal/relies_on_includer.h)
  if(output MATCHES "does not compile on its own: ${header}")
    message(FATAL_ERROR "the check named ${header}, which is sound or internal. It said:\n${output}")
  endif()
endforeach()
if(NOT output MATCHES "header check: 2 header\\(s\\)")
  message(FATAL_ERROR "the check named other headers than the planted ones. It said:\n${output}")
endif()
message(STATUS "the check named every planted header and no other")
