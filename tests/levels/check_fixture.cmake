# Runs the level check on the fixture tree, which breaks each rule once, and passes only when the
# check fails with exactly those problems.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_ROOT=${FIXTURE} -DLEVELS_FILE=${FIXTURE}/levels.cmake -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
set(expected
  "src/color/color.cpp:1: color includes \"gpu/device.h\" of gpu on its own level (media) without the pair color>gpu in NUVRA_SAME_LEVEL"
  "src/gpu/device.cpp:1: includes \"nowhere/thing.h\", which is in no area of the level table (levels.cmake)"
  "src/logging/logging.cpp:3: logging (services) includes \"gpu/device.h\" of gpu (media), a higher level"
  "src/mystery/thing.cpp: its folder is in no area of the level table (levels.cmake)"
  "levels.cmake: the waiver src/color/waived.cpp>gone/header.h matches no include any more (remove it)"
  "levels.cmake: the pair color>logging joins two levels (only areas of one level need a pair)"
  "levels.cmake: these same-level pairs form a cycle: video>ffmpeg_util ffmpeg_util>video"
  "src/video and src/video/frames include each other (src/video/clock.h:2 includes \"video/frames/frames.h\", src/video/frames/frames.h:1 includes \"video/clock.h\"): make it one direction"
  "levels: 8 problem(s) in 12 files")
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that breaks the dependency direction:\n${output}")
endif()
foreach(line IN LISTS expected)
  string(FIND "${output}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not report\n  ${line}\nIt said:\n${output}")
  endif()
endforeach()
message(STATUS "the check reported every planted problem")
