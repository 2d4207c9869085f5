# Helpers that keep every area's CMakeLists.txt a few lines long.

# nuvra_add_area(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per folder under src/; headers are included as "area/file.h".
function(nuvra_add_area name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(nuvra_${name} STATIC ${ARG_SOURCES})
  target_include_directories(nuvra_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(nuvra_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  # The header check (tests/headers) compiles every header with the usage of all areas.
  set_property(GLOBAL APPEND PROPERTY NUVRA_AREA_LIBRARIES nuvra_${name})
endfunction()

# nuvra_sanitize_executable(<target>)
# In the Sanitize build: the executable unloads no library (tests/sanitize/keep_loaded.cpp), so
# that every leak's stack names its library and the suppressions of tests/sanitize/lsan.supp apply.
function(nuvra_sanitize_executable target)
  if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/sanitize/keep_loaded.cpp)
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=dlclose)
  endif()
endfunction()

# nuvra_add_test(<name> LABEL unit|gpu|e2e SOURCES ... [DEPS ...] [ENVIRONMENT ...] [TIMEOUT s])
# A GoogleTest executable registered with CTest under one label.
function(nuvra_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_LABEL MATCHES "^(unit|gpu|e2e)$")
    message(FATAL_ERROR "test ${name}: LABEL must be unit, gpu or e2e")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  nuvra_sanitize_executable(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(env ${ARG_ENVIRONMENT} "NUVRA_TEST_OUTPUT_DIR=${PROJECT_BINARY_DIR}/test-output")
  if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    # Leaks inside outside libraries are suppressed by name; undefined behaviour fails the test.
    list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitize/lsan.supp:print_suppressions=0"
                    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  endif()
  if(ARG_LABEL STREQUAL "gpu" OR ARG_LABEL STREQUAL "e2e")
    # Tests always run on the CPU Vulkan device so that results do not depend on the machine's GPU.
    list(APPEND env "VK_ICD_FILENAMES=${NUVRA_CPU_VULKAN_ICD}" "VK_DRIVER_FILES=${NUVRA_CPU_VULKAN_ICD}")
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT}
                       ENVIRONMENT "${env}")
endfunction()

# nuvra_add_benchmark(<name> SOURCES ... [DEPS ...])
# A Google Benchmark executable under bench/; built with NUVRA_BUILD_BENCHMARKS (all of them by the
# target `benchmarks`), run by hand:
#   scripts/build.sh Release bench -DNUVRA_BUILD_BENCHMARKS=ON -- benchmarks && build/bench/bench/<area>/<name>
function(nuvra_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY NUVRA_BENCHMARK_TARGETS ${name})
  nuvra_sanitize_executable(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# nuvra_add_fuzz_target(<name> SOURCES ... [DEPS ...])
# A libFuzzer target (LLVMFuzzerTestOneInput), built only with -DNUVRA_FUZZ=ON and clang:
#   scripts/build.sh Debug fuzz -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
#     -DNUVRA_FUZZ=ON -- <name>
#   build/fuzz/tests/<area>/<name> -max_total_time=600
function(nuvra_add_fuzz_target name)
  if(NOT NUVRA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()
