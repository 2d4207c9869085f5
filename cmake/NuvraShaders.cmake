# nuvra_add_shader(<target> <name> SOURCE <file.glsl> NAMESPACE <c++ namespace>
#                  ENTRIES <entry>:<vert|frag|comp> ...)
# Compiles one GLSL text with glslc at build time, once per entry point: each variant is built
# with the define NUVRA_ENTRY_<entry>, so one text can hold several entry points behind #ifdef.
# The SPIR-V is embedded in the target, and the generated header "<area>/shaders/<name>.h"
# declares `const nuvra::gpu::StoredShader& <namespace>::<name>()`, whose entries carry the
# entry names, stages and SPIR-V words. Shaders may #include files relative to src/.
find_program(NUVRA_GLSLC glslc REQUIRED)

function(nuvra_add_shader target name)
  cmake_parse_arguments(ARG "" "SOURCE;NAMESPACE" "ENTRIES" ${ARGN})
  if(NOT ARG_SOURCE OR NOT ARG_NAMESPACE OR NOT ARG_ENTRIES)
    message(FATAL_ERROR "nuvra_add_shader(${name}): SOURCE, NAMESPACE and ENTRIES are required")
  endif()
  get_filename_component(source ${ARG_SOURCE} ABSOLUTE)
  file(RELATIVE_PATH area ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "^src/" "" area "${area}")
  set(generated ${PROJECT_BINARY_DIR}/generated)
  set(spirv_dir ${CMAKE_CURRENT_BINARY_DIR}/shaders)
  file(MAKE_DIRECTORY ${spirv_dir} ${generated}/${area}/shaders)

  set(variants "")
  set(spirv_files "")
  foreach(entry_spec IN LISTS ARG_ENTRIES)
    string(REPLACE ":" ";" parts "${entry_spec}")
    list(GET parts 0 entry)
    list(GET parts 1 stage)
    set(spirv ${spirv_dir}/${name}.${entry}.spv)
    add_custom_command(
      OUTPUT ${spirv}
      COMMAND ${NUVRA_GLSLC} -fshader-stage=${stage} --target-env=vulkan1.3 -O
              -I ${PROJECT_SOURCE_DIR}/src -DNUVRA_ENTRY_${entry}=1
              -MD -MF ${spirv}.d -o ${spirv} ${source}
      DEPENDS ${source}
      DEPFILE ${spirv}.d
      COMMENT "glslc ${name}:${entry}"
      VERBATIM)
    list(APPEND variants "${entry}:${stage}:${spirv}")
    list(APPEND spirv_files ${spirv})
  endforeach()

  set(out_cpp ${CMAKE_CURRENT_BINARY_DIR}/shaders/${name}.cpp)
  set(out_h ${generated}/${area}/shaders/${name}.h)
  string(REPLACE ";" "|" variant_arg "${variants}")
  add_custom_command(
    OUTPUT ${out_cpp} ${out_h}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DNAMESPACE=${ARG_NAMESPACE} -DVARIANTS=${variant_arg}
            -DOUT_CPP=${out_cpp} -DOUT_H=${out_h} -P ${PROJECT_SOURCE_DIR}/cmake/NuvraEmbedShader.cmake
    DEPENDS ${spirv_files} ${PROJECT_SOURCE_DIR}/cmake/NuvraEmbedShader.cmake
    COMMENT "embedding shader ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_cpp} ${out_h})
  target_include_directories(${target} PUBLIC ${generated})
endfunction()
